#pragma once

#include "common/network_connections.h"

#include <QObject>

namespace tarlo {

// The platform's list of active connections (Wi-Fi, Ethernet, mobile, VPN
// and others). Tests give a fake; the desktop reads NetworkManager.
class NetworkConnectionReader : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // None while the platform has not answered, or cannot be asked.
    virtual ConnectionList connections() const = 0;

signals:
    void connectionsChanged();
};

} // namespace tarlo
