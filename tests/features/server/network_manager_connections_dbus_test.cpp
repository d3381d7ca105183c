/*
 * Checks the reader of active connections against a fake NetworkManager on the session bus, so the
 * system's own service is not involved. The fixture exports a manager and two connection objects
 * whose properties the reader fetches, and a hand-made signal tells it to look again. The bus name
 * is claimed by the test that needs it, which lets another test see the service as absent. A last
 * test checks the mapping of type names without any bus.
 */
#include "features/server/data/network_manager_connections.h"
#include "support/task_runner.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Stand-ins for NetworkManager's manager and active-connection objects.
class FakeActiveConnection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager.Connection.Active")
    Q_PROPERTY(QString Type READ type)
    Q_PROPERTY(bool Vpn READ vpn)
public:
    FakeActiveConnection(QString type, bool vpn)
        : type_(std::move(type))
        , vpn_(vpn)
    {
    }
    QString type() const { return type_; }
    bool vpn() const { return vpn_; }

private:
    QString type_;
    bool vpn_;
};

class FakeNetworkManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(QList<QDBusObjectPath> ActiveConnections READ activeConnections)
public:
    QList<QDBusObjectPath> activeConnections() const { return paths; }
    // Once the objects are exported, property reads happen on the service thread, so a change made
    // while a reader is active has to run there too.
    QList<QDBusObjectPath> paths;
};

// The fake service runs on a bus connection and thread of its own, so that
// the reader's blocking calls are answered.
class NetworkManagerConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            // Skipping returns from SetUp at once, so service_ stays null and the thread is never
            // started; TearDown has to cope with both.
            GTEST_SKIP() << "no session bus";
        }
        thread_.start();
        // A named connection of its own keeps the fake service apart from the shared session
        // connection that the reader uses.
        service_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-network-manager")));
        // Moved before they are registered, so calls are handled on the service thread. Left on
        // the test's thread, they could not answer while the reader blocks it.
        for (auto* object : std::initializer_list<QObject*>{&manager_, &wifi_, &vpn_}) {
            object->moveToThread(&thread_);
        }
        const auto options = QDBusConnection::ExportAllProperties;
        ASSERT_TRUE(service_->registerObject(QStringLiteral("/org/freedesktop/NetworkManager"), &manager_, options));
        ASSERT_TRUE(service_->registerObject(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1"),
                                             &wifi_, options));
        ASSERT_TRUE(service_->registerObject(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/2"),
                                             &vpn_, options));
    }

    void TearDown() override
    {
        // Empty after a skipped SetUp. Otherwise the name is given up first, so the next test
        // starts without a service.
        if (service_) {
            service_->unregisterService(QStringLiteral("org.freedesktop.NetworkManager"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-network-manager"));
        }
        thread_.quit();
        // The thread must have ended before its QThread member is destroyed. On a thread that was
        // never started this returns at once.
        thread_.wait();
    }

    void announceChange()
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/NetworkManager"),
                                                         QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // The map of changed values is empty and the property is only listed as invalidated, so
        // the signal does not carry the new connections.
        signal << QStringLiteral("org.freedesktop.NetworkManager") << QVariantMap{}
               << QStringList{QStringLiteral("ActiveConnections")};
        service_->send(signal);
    }

    QThread thread_;
    std::unique_ptr<QDBusConnection> service_;
    FakeNetworkManager manager_;
    FakeActiveConnection wifi_{QStringLiteral("802-11-wireless"), false};
    FakeActiveConnection vpn_{QStringLiteral("wireguard"), true};
};

TEST_F(NetworkManagerConnectionsTest, WithoutNetworkManagerTheListStaysUnknown)
{
    // The fake objects are exported, but nobody owns the service name, so the reader finds no
    // NetworkManager.
    NetworkManagerConnections reader(QDBusConnection::sessionBus());
    EXPECT_FALSE(reader.connections());

    // No connection exists under this name, which gives an unconnected QDBusConnection; the list
    // is unknown here too.
    NetworkManagerConnections unconnected(QDBusConnection(QStringLiteral("no-such-connection")));
    EXPECT_FALSE(unconnected.connections());
}

TEST_F(NetworkManagerConnectionsTest, ReadsTheActiveConnectionsAndFollowsTheirChanges)
{
    // Set directly, since no reader exists yet to ask for it.
    manager_.paths = {};
    ASSERT_TRUE(service_->registerService(QStringLiteral("org.freedesktop.NetworkManager")));
    NetworkManagerConnections reader(QDBusConnection::sessionBus());
    // A service that answers with an empty list means no connection, which is distinct from the
    // unset list of an unknown state.
    EXPECT_EQ(reader.connections(), ConnectionList(QList<ConnectionKind>{ConnectionKind::none}));

    int changes = 0;
    QObject::connect(&reader, &NetworkConnectionReader::connectionsChanged, [&] { ++changes; });
    // Runs on the manager's thread, and the blocking call returns after the paths are set, so the
    // signal cannot be sent ahead of the new list.
    QMetaObject::invokeMethod(
        &manager_,
        [this] {
            manager_.paths = {QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/1")),
                              QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/2"))};
        },
        Qt::BlockingQueuedConnection);
    announceChange();
    ASSERT_TRUE(waitUntil([&] { return changes == 1; }));
    // The kinds keep the order of the paths: object 1 is the wifi connection, object 2 the
    // WireGuard one.
    EXPECT_EQ(reader.connections(),
              ConnectionList(QList<ConnectionKind>{ConnectionKind::wifi, ConnectionKind::vpn}));
}

TEST(NetworkManagerTypeTest, ConnectionTypeNames)
{
    // Several names share a kind, such as gsm and cdma for mobile. Loopback stands for the types
    // without a kind of their own.
    const struct {
        const char* type;
        ConnectionKind kind;
    } cases[] = {
        {"802-11-wireless", ConnectionKind::wifi}, {"802-3-ethernet", ConnectionKind::ethernet},
        {"gsm", ConnectionKind::mobile},           {"cdma", ConnectionKind::mobile},
        {"vpn", ConnectionKind::vpn},              {"wireguard", ConnectionKind::vpn},
        {"bluetooth", ConnectionKind::bluetooth},  {"loopback", ConnectionKind::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkManagerConnections::kindForType(QString::fromLatin1(c.type)), c.kind) << c.type;
    }
}

} // namespace
} // namespace tarlo::test

#include "network_manager_connections_dbus_test.moc"
