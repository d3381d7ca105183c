// The home header's sync logo in an offscreen window over a small stand-in
// for the screen's state: the ring's colours and track, the spin that
// stops while home is not active, and the pull's tilt and drop.
#include "app/root/tarlo_app_state.h"
#include "features/home/presentation/home_sync_logo.h"
#include "quick_items.h"
#include "support/task_runner.h"
#include "tests/app/object_literals.h"

#include <QColor>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace tarlo::test {
namespace {

// Each test gets its own window whose QML holds a plain state object and the logo bound to it. A
// test writes properties on that object, on the window or on the logo itself, then reads the
// outcome from items looked up by object name. Colours and the pull's transform are read straight
// after the write, while the ring's progress and the spin are polled with waitUntil because they
// settle over time.
class HomeSyncLogoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        QString error;
        // The stroke is 2.64 whatever size is passed, so expectations can use a fixed number.
        // homeActive belongs to the window's root, which is why tests set it on window_ and not on
        // state_.
        window_ = loadTestWindow(engine_, QStringLiteral(R"(
QtObject {
    id: state
    objectName: "state"
    property bool syncLogoVisible: false
    property bool syncLogoFailed: false
    property int syncLogoRing: SyncLogo.HomeSyncRing.full
    property real syncLogoFraction: 0
    property string syncLogoLabel: ""
    function syncLogoStroke(size) { return 2.64 }
    function syncLogoPull(size, pull) { return { rotation: pull * 7, offsetY: 0.1 * size * pull } }
}
property bool homeActive: true
HomeSyncLogo { objectName: "logo"; size: 48; model: state; active: homeActive }
)"),
                                 200, 200, QStringLiteral("#202020"), &error);
        // A fatal failure here makes the test framework skip the test body, so the tests use
        // window_ and state_ without checking them again.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        state_ = window_->findChild<QObject*>(QStringLiteral("state"));
        ASSERT_NE(state_, nullptr);
    }
    // The window goes before the engine that its QML objects depend on.
    void TearDown() override { window_.reset(); }
    QQuickItem* item(const char* name) const { return findItem(window_->contentItem(), QString::fromLatin1(name)); }
    // The named item must exist, since the lookup's result is dereferenced unchecked.
    QColor colourOf(const char* name) const { return item(name)->property("color").value<QColor>(); }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    // Owned by the window's object tree, so it is invalid once TearDown resets window_.
    QObject* state_ = nullptr;
};

TEST_F(HomeSyncLogoWindow, TheRingSitsOnATrackOfItsColourAndFailuresUseTheErrorColour)
{
    QQuickItem* logo = item("logo");
    ASSERT_TRUE(logo && item("home-sync-ring") && item("home-sync-track"));
    EXPECT_DOUBLE_EQ(item("home-sync-ring")->property("strokeWidth").toDouble(), 2.64);
    // Inset by half the stroke on every side.
    EXPECT_NEAR(item("home-sync-ring")->width(), 48 - 2.64, 1e-6);

    state_->setProperty("syncLogoVisible", true);
    state_->setProperty("syncLogoRing", int(HomeSyncRing::determinate));
    state_->setProperty("syncLogoFraction", 0.25);
    // Kept as the baseline for the failed colour further down.
    const QColor accent = colourOf("home-sync-ring");
    EXPECT_NEAR(accent.alphaF(), 1.0, 0.01);
    const QColor track = colourOf("home-sync-track");
    EXPECT_NEAR(track.alphaF(), 0.14, 0.01);
    // rgb() leaves out the alpha, so an opaque ring and a 0.14 track can compare equal.
    EXPECT_EQ(track.rgb(), accent.rgb()) << "the track is the ring's colour, faint";
    ASSERT_TRUE(waitUntil([&] { return item("home-sync-ring")->property("progress").toDouble() > 0.249; }));

    state_->setProperty("syncLogoFailed", true);
    state_->setProperty("syncLogoRing", int(HomeSyncRing::full));
    EXPECT_NEAR(colourOf("home-sync-ring").alphaF(), 0.65, 0.01);
    EXPECT_NEAR(colourOf("home-sync-track").alphaF(), 0.18, 0.01);
    EXPECT_NE(colourOf("home-sync-ring").rgb(), accent.rgb());
    EXPECT_EQ(colourOf("home-sync-ring").rgb(), colourOf("home-sync-track").rgb());
}

// A determinate ring that first shows grows from 0 to its fraction; it
// never sweeps back from the full ring.
TEST_F(HomeSyncLogoWindow, AFirstShownDeterminateRingGrowsFromZero)
{
    QQuickItem* ring = item("home-sync-ring");
    ASSERT_NE(ring, nullptr);
    // Starting at opposite ends lets the first sample replace both: a first reading of 0.1 gives
    // highest 0.1 and lowest 0.1.
    double highest = 0;
    double lowest = 1;
    // The fraction is set before the ring becomes determinate, so its target is already 0.5 when
    // it first shows.
    state_->setProperty("syncLogoFraction", 0.5);
    state_->setProperty("syncLogoVisible", true);
    state_->setProperty("syncLogoRing", int(HomeSyncRing::determinate));
    ASSERT_TRUE(waitUntil([&] {
        const double now = ring->property("progress").toDouble();
        highest = std::max(highest, now);
        lowest = std::min(lowest, now);
        return std::abs(now - 0.5) < 1e-6;
    }));
    EXPECT_LE(highest, 0.5 + 1e-6) << "swept down from the full ring";
    // Polling may miss the exact start, so any sample under half the target counts as having begun
    // low.
    EXPECT_LT(lowest, 0.25) << "grew from 0";
}

TEST_F(HomeSyncLogoWindow, TheSpinRunsOnlyWhileHomeIsActiveAndTheRingSpins)
{
    QQuickItem* logo = item("logo");
    ASSERT_TRUE(logo);
    EXPECT_FALSE(logo->property("turning").toBool());
    state_->setProperty("syncLogoVisible", true);
    state_->setProperty("syncLogoRing", int(HomeSyncRing::indeterminate));
    // Turning must be seen first; otherwise the wait for it to stop would pass on the initial
    // false.
    ASSERT_TRUE(waitUntil([&] { return logo->property("turning").toBool(); }));
    // Home hidden or minimised: the spin stops; shown again, it turns again.
    window_->setProperty("homeActive", false);
    EXPECT_TRUE(waitUntil([&] { return !logo->property("turning").toBool(); }));
    window_->setProperty("homeActive", true);
    EXPECT_TRUE(waitUntil([&] { return logo->property("turning").toBool(); }));
    // A determinate ring does not turn.
    state_->setProperty("syncLogoRing", int(HomeSyncRing::determinate));
    // Home is still active here, so only the change of ring can end the spin.
    EXPECT_TRUE(waitUntil([&] { return !logo->property("turning").toBool(); }));
}

TEST_F(HomeSyncLogoWindow, APullTiltsAndLowersTheLogo)
{
    QQuickItem* logo = item("logo");
    ASSERT_TRUE(logo);
    // The tilt and drop are applied to the parent of the named item, not to the logo's root.
    QQuickItem* body = item("home-sync-logo")->parentItem();
    ASSERT_TRUE(body);
    EXPECT_DOUBLE_EQ(body->rotation(), 0.0);
    logo->setProperty("pullProgress", 0.5);
    // The state's pull function gives 0.5 * 7 = 3.5 degrees, and 0.1 * 48 * 0.5 = 2.4 for the
    // drop.
    EXPECT_DOUBLE_EQ(body->rotation(), 3.5);
    EXPECT_DOUBLE_EQ(body->y(), 2.4);
}

} // namespace
} // namespace tarlo::test
