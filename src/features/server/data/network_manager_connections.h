#pragma once

#include "features/server/domain/network_connection_reader.h"

#include <QDBusConnection>
#include <QString>

namespace tarlo {

// Reads the active connections from NetworkManager on the system bus. Where
// there is no system bus or no NetworkManager the list stays unknown.
class NetworkManagerConnections : public NetworkConnectionReader {
    Q_OBJECT
public:
    explicit NetworkManagerConnections(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

    ConnectionList connections() const override { return connections_; }
    // Asks NetworkManager again; emits connectionsChanged when the list differs.
    void refresh();

    // NetworkManager's connection type names ("802-11-wireless", "vpn", ...).
    static ConnectionKind kindForType(const QString& type);

private slots:
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    QDBusConnection bus_;
    ConnectionList connections_;
};

} // namespace tarlo
