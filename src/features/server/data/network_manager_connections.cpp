/*
 * Reads the active connections from NetworkManager over D-Bus and reduces them to a list of
 * connection kinds. The constructor subscribes to property changes and takes a first reading;
 * after that a change signal for the active list triggers the same full reading. A reading fetches
 * the list of connection paths, then two properties of each path, and replaces the stored list
 * only when the result differs. The property calls block the calling thread.
 */
#include "features/server/data/network_manager_connections.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace tarlo {

namespace {

constexpr char kService[] = "org.freedesktop.NetworkManager";
constexpr char kPath[] = "/org/freedesktop/NetworkManager";
constexpr char kInterface[] = "org.freedesktop.NetworkManager";
constexpr char kActiveInterface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr int kCallTimeoutMs = 2000;

// Returns none on a D-Bus error, a time-out or an empty reply, so callers cannot tell these apart.
// Each call may block for up to kCallTimeoutMs.
std::optional<QVariant> readProperty(const QDBusConnection& bus, const QString& path, const char* interface,
                                     const char* name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), path,
                                                       QString::fromLatin1(kProperties), QStringLiteral("Get"));
    call << QString::fromLatin1(interface) << QString::fromLatin1(name);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    // Get wraps its result in a D-Bus variant, which has to be unwrapped to reach the value
    // itself.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> objectPaths(const QVariant& value)
{
    QList<QDBusObjectPath> paths;
    // The array may still be marshalled and then has to be streamed out of the argument; otherwise
    // the cast takes the list directly.
    if (value.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        argument >> paths;
    } else {
        paths = qdbus_cast<QList<QDBusObjectPath>>(value);
    }
    return paths;
}

} // namespace

NetworkManagerConnections::NetworkManagerConnections(QDBusConnection bus, QObject* parent)
    : NetworkConnectionReader(parent)
    , bus_(std::move(bus))
{
    if (!bus_.isConnected()) {
        return;
    }
    // Subscribing comes before the first reading, so a change that happens during that reading
    // still causes another one.
    bus_.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kProperties),
                 QStringLiteral("PropertiesChanged"), this,
                 SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    refresh();
}

ConnectionKind NetworkManagerConnections::kindForType(const QString& type)
{
    if (type == QLatin1String("802-11-wireless")) {
        return ConnectionKind::wifi;
    }
    if (type == QLatin1String("802-3-ethernet")) {
        return ConnectionKind::ethernet;
    }
    if (type == QLatin1String("gsm") || type == QLatin1String("cdma")) {
        return ConnectionKind::mobile;
    }
    if (type == QLatin1String("vpn") || type == QLatin1String("wireguard") || type == QLatin1String("tun")) {
        return ConnectionKind::vpn;
    }
    if (type == QLatin1String("bluetooth")) {
        return ConnectionKind::bluetooth;
    }
    return ConnectionKind::other;
}

// Two active connections cost 1 + 2 * 2 = 5 blocking calls. If the list itself cannot be read,
// next keeps its default value, the unknown list, and replaces what was known before.
void NetworkManagerConnections::refresh()
{
    ConnectionList next;
    if (bus_.isConnected()) {
        if (const auto active = readProperty(bus_, QString::fromLatin1(kPath), kInterface, "ActiveConnections")) {
            QList<ConnectionKind> kinds;
            for (const QDBusObjectPath& path : objectPaths(*active)) {
                const auto type = readProperty(bus_, path.path(), kActiveInterface, "Type");
                const auto vpn = readProperty(bus_, path.path(), kActiveInterface, "Vpn");
                // The Vpn flag wins over the type name. A connection with neither a set flag nor a
                // readable type adds nothing.
                if (vpn && vpn->toBool()) {
                    kinds.append(ConnectionKind::vpn);
                } else if (type) {
                    kinds.append(kindForType(type->toString()));
                }
            }
            // A list that was read but gave no kinds becomes the single entry none, which keeps
            // "not connected" distinct from "unknown".
            if (kinds.isEmpty()) {
                kinds.append(ConnectionKind::none);
            }
            next = kinds;
        }
    }
    if (next != connections_) {
        connections_ = next;
        emit connectionsChanged();
    }
}

void NetworkManagerConnections::onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                                    const QStringList& invalidated)
{
    // A property may be announced with its new value or only named as invalidated. Both lead to a
    // fresh reading, so the value in the signal is not used.
    if (interface == QLatin1String(kInterface)
        && (changed.contains(QStringLiteral("ActiveConnections")) || invalidated.contains(QStringLiteral("ActiveConnections")))) {
        refresh();
    }
}

} // namespace tarlo
