// The desktop's animation setting, read from a portal on the private
// session bus: its answer, its changes, and no portal at all.

#include "theme/platform_motion_preference.h"
#include "support/task_runner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The portal's Settings interface, answering Read as the portal does: the
// value inside one more variant.
class FakePortalSettings : public QDBusVirtualObject {
public:
    bool animations = true;
    // Counts each Read with two arguments, whatever key it asks for, so a second request would
    // show up too.
    int reads = 0;

    QString introspect(const QString&) const override
    {
        return QStringLiteral("<interface name=\"org.freedesktop.portal.Settings\">"
                              "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/>"
                              "<arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != QLatin1String(PlatformMotionPreference::kSettingsInterface)
            || message.member() != QLatin1String("Read") || message.arguments().size() != 2) {
            // Returning false leaves the message unhandled, and Qt DBus then answers the caller
            // with an error.
            return false;
        }
        ++reads;
        const bool ours = message.arguments().at(0).toString() == QLatin1String(PlatformMotionPreference::kNamespace)
                          && message.arguments().at(1).toString() == QLatin1String(PlatformMotionPreference::kKey);
        // Another namespace or key gets an empty string in place of a flag, so a wrong question
        // does not get the setting.
        const QVariant inner = ours ? QVariant(animations) : QVariant(QString());
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(inner))))));
        return true;
    }
};

// bus_ is the reader's connection and portalBus_ the portal's. Both lead to the same session bus,
// so requests and signals really travel over it.
class PortalOnTheBus : public ::testing::Test {
protected:
    // The portal on a connection of its own, as the desktop's portal is.
    void SetUp() override
    {
        ASSERT_TRUE(bus_.isConnected()) << "no private session bus";
        ASSERT_TRUE(portalBus_.isConnected());
        // The object is registered before the name is claimed. A caller that finds the service can
        // then reach the object at once.
        ASSERT_TRUE(portalBus_.registerVirtualObject(QString::fromLatin1(PlatformMotionPreference::kPortalPath), &portal_));
        ASSERT_TRUE(portalBus_.registerService(QString::fromLatin1(PlatformMotionPreference::kPortalService)));
    }
    void TearDown() override
    {
        // Undone in reverse: the name goes first, then the object, while portal_ is still alive.
        portalBus_.unregisterService(QString::fromLatin1(PlatformMotionPreference::kPortalService));
        portalBus_.unregisterObject(QString::fromLatin1(PlatformMotionPreference::kPortalPath));
        // Dropping the name "portal" makes the next test's connectToBus open a new connection; it
        // would otherwise get the existing one back.
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
    }
    // Sends the change the way the portal does, with namespace, key and value. The value is inside
    // one variant here, where the answer to Read has two.
    void announce(bool animations)
    {
        QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(PlatformMotionPreference::kPortalPath),
                                                          QString::fromLatin1(PlatformMotionPreference::kSettingsInterface),
                                                          QStringLiteral("SettingChanged"));
        changed << QString::fromLatin1(PlatformMotionPreference::kNamespace)
                << QString::fromLatin1(PlatformMotionPreference::kKey) << QVariant::fromValue(QDBusVariant(animations));
        ASSERT_TRUE(portalBus_.send(changed));
    }

    QDBusConnection bus_ = QDBusConnection::sessionBus();
    QDBusConnection portalBus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("portal"));
    FakePortalSettings portal_;
};

TEST_F(PortalOnTheBus, AnimationsOffReduceMotionAndAChangeIsFollowed)
{
    // Set before the reader exists, because the reader asks for the value without further
    // prompting.
    portal_.animations = false;
    PlatformMotionPreference motion(bus_);
    ASSERT_TRUE(test::waitUntil([&] { return motion.settled(); }));
    // One request is enough to settle.
    EXPECT_EQ(portal_.reads, 1);
    EXPECT_TRUE(motion.reduceMotion());

    // portal_.animations stays false, so motion can only come back through the value carried by
    // the signal. A second Read would still answer false.
    announce(true);
    EXPECT_TRUE(test::waitUntil([&] { return !motion.reduceMotion(); }));
    announce(false);
    EXPECT_TRUE(test::waitUntil([&] { return motion.reduceMotion(); }));
}

TEST_F(PortalOnTheBus, AnimationsOnKeepMotion)
{
    PlatformMotionPreference motion(bus_);
    // Waiting for the answer matters here: motion is also on when no portal replies, so an early
    // check would prove nothing.
    ASSERT_TRUE(test::waitUntil([&] { return motion.settled(); }));
    EXPECT_FALSE(motion.reduceMotion());
}

// Uses no fixture, so nothing has claimed the portal's name on the bus.
TEST(PlatformMotionPreferenceWithoutPortal, NoPortalAndNoBusLeaveMotionOn)
{
    // A bus without the portal: the call fails and motion stays on.
    PlatformMotionPreference withoutPortal(QDBusConnection::sessionBus());
    EXPECT_TRUE(test::waitUntil([&] { return withoutPortal.settled(); }));
    EXPECT_FALSE(withoutPortal.reduceMotion());
    // No bus at all: settled at once.
    PlatformMotionPreference withoutBus(QDBusConnection(QStringLiteral("not connected")));
    // Checked without waiting. No reply can arrive on a connection that was never opened, so the
    // constructor itself has to settle.
    EXPECT_TRUE(withoutBus.settled());
    EXPECT_FALSE(withoutBus.reduceMotion());
}

} // namespace
} // namespace tarlo

