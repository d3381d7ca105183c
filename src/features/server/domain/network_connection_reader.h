#pragma once

#include "common/network_connections.h"

#include <QObject>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The platform's list of active connections (Wi-Fi, Ethernet, mobile, VPN
// and others). Tests give a fake; the desktop reads NetworkManager.
class NetworkConnectionReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None while the platform has not answered, or cannot be asked.
    virtual ConnectionList connections() const = 0;
    // Asks the platform again (as a fresh subscription would) and answers
    // its next report. A platform that never answers leaves it waiting.
    virtual QCoro::Task<ConnectionList> askAgain() { co_return connections(); }

signals:
    void connectionsChanged();
};

} // namespace tarlo
