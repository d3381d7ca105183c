// The playback volume and its stored copy on a fake clock.

#include "providers/playback_volume.h"
#include "../features/server/fake_reachability_inputs.h"
#include "fake_playback_handler.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// The controller's callbacks capture this, so the fixture must stay where it was built. The
// controller is declared last and thus destroyed first, while the fields its callbacks use still
// exist.
struct VolumeFixture {
    VolumeFixture()
    {
        PlaybackVolumeController::Inputs inputs{
            .write = [this](double volume, double lastAudible) -> QCoro::Task<void> {
                // Recorded before the outcome is chosen, so failed attempts appear in writes too.
                writes.push_back({volume, lastAudible});
                return failWrites ? failing() : done();
            },
            .handler = [this] { return handler; },
            .timers = timers,
        };
        controller = std::make_unique<PlaybackVolumeController>(std::move(inputs));
    }
    static QCoro::Task<void> done() { co_return; }
    static QCoro::Task<void> failing()
    {
        throw std::runtime_error("disk full");
        co_return;
    }

    std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>();
    // Null until a test sets it. The controller gets it through a callback, so one assigned after
    // construction is still found.
    std::shared_ptr<TarloPlaybackHandler> handler;
    std::vector<std::pair<double, double>> writes;
    bool failWrites = false;
    std::unique_ptr<PlaybackVolumeController> controller;
};

TEST(PlaybackVolumeTest, ClampsMuteAndTheFirstHydrationWins)
{
    VolumeFixture f;
    EXPECT_EQ(runTask(f.controller->setVolume(1.5, true)), 1.0);
    // Comparisons with NaN are false, so a plain range check would not catch it; the result must
    // still be a usable level.
    EXPECT_EQ(runTask(f.controller->setVolume(std::nan(""), true)), 1.0);
    EXPECT_EQ(runTask(f.controller->setVolume(0.6, true)), 0.6);
    EXPECT_EQ(runTask(f.controller->toggleMute()), 0.0);
    EXPECT_EQ(runTask(f.controller->toggleMute()), 0.6);
    ASSERT_FALSE(f.writes.empty());
    // The pair is the volume and the last audible volume; after unmuting, both are 0.6 again.
    EXPECT_EQ(f.writes.back(), (std::pair<double, double>{0.6, 0.6}));

    VolumeFixture g;
    EXPECT_EQ(g.controller->hydrate(0.0, 0.0), 0.0);
    EXPECT_EQ(g.controller->hydrate(0.4, 0.4), 0.0) << "later hydrations change nothing";
    // Unmuting from a stored silence gives full volume.
    EXPECT_EQ(runTask(g.controller->toggleMute()), 1.0);
}

TEST(PlaybackVolumeTest, ADragWritesOnceAndAFailedWriteIsOnlyLogged)
{
    VolumeFixture f;
    for (int i = 1; i <= 10; ++i) {
        // Without the second argument the write is put off. The steps are 20 ms apart and each
        // replaces the pending write, so 200 ms of dragging stores nothing and the pause
        // afterwards stores only the last level, 1.0.
        runTask(f.controller->setVolume(i / 10.0));
        f.timers->advance(20ms);
    }
    EXPECT_TRUE(f.writes.empty());
    f.timers->advance(250ms);
    ASSERT_EQ(f.writes.size(), 1u);
    EXPECT_EQ(f.writes[0].first, 1.0);

    f.failWrites = true;
    // The write fails inside the awaited call, yet the exception must not reach whoever set the
    // volume.
    EXPECT_NO_THROW(runTask(f.controller->setVolume(0.3, true)));
    // A write left pending at exit is written by the flush.
    f.failWrites = false;
    runTask(f.controller->setVolume(0.2));
    // The clock is not advanced after 0.2 was set, so only the flush can have written it.
    runTask(f.controller->flush());
    EXPECT_EQ(f.writes.back().first, 0.2);
}

TEST(PlaybackVolumeTest, SanitisingUnmuteAndTheScheduledSave)
{
    VolumeFixture f;
    EXPECT_EQ(runTask(f.controller->setVolume(1.7, true)), 1.0);
    EXPECT_EQ(runTask(f.controller->setVolume(-0.2, true)), 0.0);
    EXPECT_EQ(runTask(f.controller->setVolume(0.6, true)), 0.6);
    EXPECT_EQ(runTask(f.controller->toggleMute()), 0.0);
    // Dragging to an inaudible level keeps the last audible one.
    EXPECT_EQ(runTask(f.controller->setVolume(0.0005, true)), 0.0005);
    // 0.0005 counts as already silent, so the toggle unmutes to 0.6 instead of muting to 0.0.
    EXPECT_EQ(runTask(f.controller->toggleMute()), 0.6);

    const size_t before = f.writes.size();
    f.controller->schedulePersist();
    f.controller->schedulePersist(); // replaced, never doubled
    EXPECT_TRUE(f.controller->persistPending());
    EXPECT_EQ(f.writes.size(), before);
    f.timers->advance(PlaybackVolumeController::kPersistDelay);
    // Two schedules must add exactly one write. It is waited for, since the save need not have
    // finished when the clock call returns.
    ASSERT_TRUE(test::waitUntil([&] { return f.writes.size() == before + 1; }));
    EXPECT_FALSE(f.controller->persistPending());
}

TEST(PlaybackVolumeTest, TheAttachedHandlerGetsEachVolume)
{
    VolumeFixture f;
    auto handler = std::make_shared<test::FakePlaybackHandler>();
    // Assigned after the controller was built, so the volume arrives only if the handler is looked
    // up when it is set.
    f.handler = handler;
    runTask(f.controller->setVolume(0.25, true));
    EXPECT_EQ(handler->volume, 0.25);
}

} // namespace
} // namespace tarlo
