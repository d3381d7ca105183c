#include "common/completer.h"
#include "common_widgets/content_shelf.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/tarlo_haptics.h"

#include "features/server/fake_reachability_inputs.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

class RefreshPullTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    void TearDown() override { TarloHaptics::setPerformHook({}); }

    // Pulls to each progress in turn (a viewport of 400: 100 px is the threshold).
    void pullTo(RefreshPullTracker& tracker, std::initializer_list<double> progresses)
    {
        for (double progress : progresses) {
            const double target = progress * 100;
            tracker.dragged(pulled - target, 400);
            pulled = target;
        }
    }

    std::vector<Haptic> played;
    double pulled = 0;
};

TEST_F(RefreshPullTest, TicksThresholdAndFallingBack)
{
    using H = Haptic;
    struct Case {
        const char* name;
        std::vector<double> path;
        std::vector<Haptic> expected;
    };
    const std::vector<Case> cases = {
        {"slowly to the threshold", {0.1, 0.25, 0.4, 0.5, 0.6, 0.75, 0.9, 1.0},
         {H::frequentTick, H::frequentTick, H::frequentTick, H::thresholdOn}},
        {"back under it, then over again without dropping below 0.94", {0.25, 0.5, 0.75, 1.0, 0.95, 1.05},
         {H::frequentTick, H::frequentTick, H::frequentTick, H::thresholdOn, H::thresholdOff}},
        {"rearmed below 0.94", {0.25, 0.5, 0.75, 1.0, 0.9, 1.0},
         {H::frequentTick, H::frequentTick, H::frequentTick, H::thresholdOn, H::thresholdOff, H::thresholdOn}},
        {"to 0.3 and back to 0.2: the tick back waits for 0.19", {0.3, 0.2}, {H::frequentTick}},
        {"to 0.3 and back to 0.18", {0.3, 0.2, 0.18}, {H::frequentTick, H::frequentTick}},
        {"straight to the threshold", {1.2}, {H::thresholdOn}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        played.clear();
        pulled = 0;
        RefreshPullTracker tracker;
        tracker.scrollStarted(true, 0, false);
        for (double p : c.path) {
            pullTo(tracker, {p});
        }
        EXPECT_EQ(played, c.expected);
    }
}

TEST_F(RefreshPullTest, NoTrackingBelowTheTopFromCodeOrWhileRefreshing)
{
    for (auto start : {std::tuple{true, 12.0, false}, std::tuple{false, 0.0, false}, std::tuple{true, 0.0, true}}) {
        RefreshPullTracker tracker;
        tracker.scrollStarted(std::get<0>(start), std::get<1>(start), std::get<2>(start));
        tracker.overscrolled(-200, 400);
        EXPECT_FALSE(tracker.tracking());
    }
    EXPECT_TRUE(played.empty());
}

TEST_F(RefreshPullTest, ARefreshConfirmsOnlySuccessAndSettlesAfter300ms)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    RefreshRunner runner(timers);
    test::runTask(runner.refresh([]() -> QCoro::Task<void> { co_return; }));
    EXPECT_EQ(played, std::vector<Haptic>{Haptic::confirm});
    EXPECT_TRUE(runner.refreshing());
    timers->advance(299ms);
    EXPECT_TRUE(runner.refreshing());
    timers->advance(1ms);
    EXPECT_FALSE(runner.refreshing());

    played.clear();
    EXPECT_THROW(test::runTask(runner.refresh([]() -> QCoro::Task<void> {
                     throw std::runtime_error("offline");
                     co_return;
                 })),
                 std::runtime_error);
    EXPECT_TRUE(played.empty()) << "a failure plays no confirmation";
    EXPECT_TRUE(runner.refreshing());
    timers->advance(300ms);
    EXPECT_FALSE(runner.refreshing());
}

TEST_F(RefreshPullTest, AListGoneWhileItsRefreshRunsIsLeftAlone)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    Completer<bool> done;
    auto state = std::make_unique<RefreshIndicatorState>([&]() -> QCoro::Task<void> { co_await done.wait(); }, timers);
    state->scrollStarted(true, 0);
    state->dragged(-120, 400);
    ASSERT_TRUE(state->triggered());
    ASSERT_TRUE(state->released());
    EXPECT_TRUE(state->running());
    state.reset();
    done.complete(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(timers->pendingCount(), 0) << "no settle timer for a list that went";
}

TEST(ContentShelf, EndsAndPaging)
{
    EXPECT_EQ(contentShelfEnds(0, 0, 0), (ShelfEnds{false, false})) << "everything fits";
    EXPECT_EQ(contentShelfEnds(0, 0, 500), (ShelfEnds{false, true}));
    EXPECT_EQ(contentShelfEnds(499, 0, 500), (ShelfEnds{true, false})) << "1 px short counts as the end";
    EXPECT_EQ(contentShelfEnds(1.5, 0, 500), (ShelfEnds{true, true}));
    EXPECT_DOUBLE_EQ(contentShelfPageTarget(0, 1000, 5000, 1), 850);
    EXPECT_DOUBLE_EQ(contentShelfPageTarget(4500, 1000, 5000, 1), 5000);
    EXPECT_DOUBLE_EQ(contentShelfPageTarget(300, 1000, 5000, -1), 0);
}

} // namespace
} // namespace tarlo
