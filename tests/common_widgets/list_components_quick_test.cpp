// The list screens' shared pieces in an offscreen window: the library filter
// field, the pull-to-refresh, the artist tile, the row emphasis and the
// preset picker.

#include "tests/common_widgets/shared_components_fixture.h"

#include "common/completer.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/tarlo_haptics.h"
#include "features/server/fake_reachability_inputs.h"
#include "theme/theme_object.h"

#include <QQmlContext>
#include <QSignalSpy>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::SharedComponentsTest;
using test::waitUntil;

// Records every haptic that passes the gate while it lives.
struct HapticRecorder {
    HapticRecorder()
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    ~HapticRecorder() { TarloHaptics::setPerformHook({}); }
    std::vector<Haptic> played;
};

// A list of 50 rows, 400 high (a quarter is 100), under the pull-to-refresh.
class PullToRefreshTest : public SharedComponentsTest {
protected:
    void loadList(bool hideSpinner = false)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("pullState"), &state_);
        LOAD(QStringLiteral(R"(
        Item {
            anchors.fill: parent
            ListView {
                id: list
                objectName: "list"
                width: 300; height: 400
                model: 50
                boundsBehavior: Flickable.DragOverBounds
                delegate: Rectangle { width: 300; height: 40; color: index % 2 ? "white" : "gray" }
            }
            TarloRefreshIndicator {
                objectName: "indicator"
                anchors.fill: list
                flickable: list
                refreshState: pullState
                hideSpinner: %1
                property var statuses: []
                onPullStatus: status => statuses = statuses.concat([status])
            }
        })")
                 .arg(hideSpinner ? "true" : "false"));
        list_ = item("list");
        ASSERT_NE(list_, nullptr);
    }

    // Presses at y 40 and drags down (or up) until the pull reaches the
    // target, a few pixels at a time as a hand would.
    void press() { QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(150, y_ = 40)); }
    void dragToPull(double target)
    {
        for (int guard = 0; guard < 400 && (state_.pull() < target - 1e-9 || !state_.tracking()); ++guard) {
            QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
        }
        for (int guard = 0; guard < 400 && state_.pull() > target + 1e-9; ++guard) {
            QTest::mouseMove(window_.get(), QPoint(150, y_ -= 1), 5);
        }
    }
    void release() { QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(150, y_), 5); }

    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    Completer<bool> answer_;
    int actions_ = 0;
    RefreshIndicatorState state_{[this]() -> QCoro::Task<void> {
                                     ++actions_;
                                     if (!co_await answer_.wait()) {
                                         throw std::runtime_error("server said no");
                                     }
                                 },
                                 timers_};
    QQuickItem* list_ = nullptr;
    int y_ = 40;
};

TEST_F(PullToRefreshTest, TicksAtTheQuartersThenTheThresholdAndLettingGoRefreshes)
{
    HapticRecorder haptics;
    loadList();
    press();
    // Pull targets in logical pixels (a quarter of the list is 100) and
    // the haptics each step adds.
    const struct {
        double pull;
        std::vector<Haptic> adds;
    } steps[] = {
        {30, {Haptic::frequentTick}},  // past 0.25
        {20, {}},                      // back to 0.2: still above 0.19
        {18, {Haptic::frequentTick}},  // below 0.19: the tick back
        {60, {Haptic::frequentTick, Haptic::frequentTick}},
        {80, {Haptic::frequentTick}},
        {100, {Haptic::thresholdOn}},
        {96, {Haptic::thresholdOff}},
        {100, {}}, // not below 0.94 in between: no second threshold
        {90, {}},
        {100, {Haptic::thresholdOn}},
    };
    std::vector<Haptic> expected;
    for (const auto& step : steps) {
        dragToPull(step.pull);
        expected.insert(expected.end(), step.adds.begin(), step.adds.end());
        EXPECT_EQ(haptics.played, expected) << "at a pull of " << step.pull;
    }
    EXPECT_TRUE(state_.triggered());
    release();
    ASSERT_TRUE(waitUntil([&] { return actions_ == 1; }));
    EXPECT_TRUE(shown("refreshSpinner"));
    EXPECT_TRUE(state_.refreshing());
    answer_.complete(true);
    ASSERT_TRUE(waitUntil([&] { return !state_.running(); }));
    EXPECT_EQ(haptics.played.back(), Haptic::confirm) << "a refresh that worked confirms";
    EXPECT_FALSE(shown("refreshSpinner"));

    // While it settles, the list coming back or a new pull gives no ticks.
    const std::size_t settled = haptics.played.size();
    press();
    for (int i = 0; i < 60; ++i) {
        QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
    }
    release();
    EXPECT_EQ(haptics.played.size(), settled);
    EXPECT_EQ(actions_, 1);
    timers_->advance(300ms);
    EXPECT_FALSE(state_.refreshing());
}

TEST_F(PullToRefreshTest, APullThatStartsBelowTheTopGivesNothing)
{
    HapticRecorder haptics;
    loadList();
    list_->setProperty("contentY", 120);
    press();
    for (int i = 0; i < 150; ++i) {
        QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
    }
    EXPECT_LT(list_->property("contentY").toDouble(), 0) << "the list overscrolled";
    release();
    EXPECT_TRUE(haptics.played.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(actions_, 0);
}

TEST_F(PullToRefreshTest, AFailingRefreshConfirmsNothingAndStillSettlesAfter300ms)
{
    HapticRecorder haptics;
    loadList(true);
    press();
    dragToPull(40);
    release();
    EXPECT_EQ(actions_, 0) << "let go short of the threshold";
    press();
    dragToPull(120);
    release();
    ASSERT_TRUE(waitUntil([&] { return actions_ == 1; }));
    EXPECT_FALSE(shown("refreshSpinner")) << "the spinner-less form";
    answer_.complete(false);
    ASSERT_TRUE(waitUntil([&] { return !state_.running(); }));
    EXPECT_EQ(std::count(haptics.played.begin(), haptics.played.end(), Haptic::confirm), 0);
    EXPECT_TRUE(state_.refreshing());
    timers_->advance(299ms);
    EXPECT_TRUE(state_.refreshing());
    timers_->advance(1ms);
    EXPECT_FALSE(state_.refreshing());
    const QStringList statuses = item("indicator")->property("statuses").toStringList();
    EXPECT_EQ(statuses, (QStringList{"drag", "canceled", "drag", "armed", "refresh", "done"}));
}

TEST_F(SharedComponentsTest, LibraryFilterFieldSharesAShortRowAndKeepsTextAndFocusAcrossForms)
{
    LOAD(QStringLiteral(R"(
    Item {
        id: host
        objectName: "host"
        property bool shortWindow: true
        property int rowWidth: 1000
        anchors.fill: parent
        ShellScope.adaptiveContext: ({isDesktop: false, isShortHeight: host.shortWindow})
        LibraryFilterField {
            objectName: "filter"
            width: host.rowWidth
            hint: "Search albums..."
            Button { objectName: "sortButton"; text: "Sort"; height: 40 }
        }
    })"),
         1100, 400);
    QObject* host = item("host");
    QQuickItem* field = item("libraryFilterField");
    ASSERT_TRUE(host && field);
    const struct {
        int width;
        double field;
        double padding;
    } widths[] = {{1000, 360, 24}, {400, 200, 12}, {220, 196, 12}};
    for (const auto& w : widths) {
        host->setProperty("rowWidth", w.width);
        settle();
        EXPECT_NEAR(field->width(), w.field, 0.01) << w.width;
        EXPECT_NEAR(field->height(), 40, 0.01);
        EXPECT_NEAR(field->mapToItem(item("filter"), QPointF()).x(), w.padding, 0.01) << w.width;
        EXPECT_TRUE(shown("sortButton")) << "the actions share the row";
    }
    EXPECT_NEAR(item("sortButton")->mapToItem(item("filter"), QPointF()).x(), 12 + 196 + 12, 0.01)
        << "12 after the field";

    host->setProperty("rowWidth", 1000);
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    for (char c : {'a', 'b', 'b'}) {
        QTest::keyClick(window_.get(), c);
    }
    QSignalSpy edits(item("filter"), SIGNAL(edited(QString)));
    host->setProperty("shortWindow", false);
    settle();
    EXPECT_EQ(item("libraryFilterField"), field) << "moved, not made again";
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abb"));
    EXPECT_NEAR(field->width(), 1000 - 2 * 24, 0.01) << "aligned with the grid";
    EXPECT_FALSE(shown("sortButton")) << "the tab places its own actions";
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abba")) << "typing goes on in the same field";
    EXPECT_EQ(edits.count(), 1);

    QSignalSpy cleared(item("filter"), SIGNAL(cleared()));
    click("libraryFilterFieldClear");
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(field->property("text").toString(), QString());
    settle();
    EXPECT_FALSE(shown("libraryFilterFieldClear")) << "the clear control shows only with text";
}

} // namespace
} // namespace tarlo
