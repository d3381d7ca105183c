// When the queued scrobbles and ListenBrainz feedback are sent.

#include "features/player/data/scrobble_dispatch_controller.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Status = ServerReachabilityStatus;

// A coroutine because the controllers' flush input yields a task. It counts before finishing and
// never awaits anything, so one started flush is one count.
QCoro::Task<void> counted(int& flushes)
{
    ++flushes;
    co_return;
}

template <typename Controller>
std::unique_ptr<Controller> makeController(Status initial, int& flushes)
{
    // The lambda holds a reference to the caller's counter, so the counter must outlive the
    // controller. The tests declare it first.
    typename Controller::Inputs inputs{.initialStatus = initial, .flush = [&flushes] { return counted(flushes); }};
    return std::make_unique<Controller>(std::move(inputs));
}

// Both controllers take the same inputs and follow the same rule, so one table serves the two.
template <typename Controller>
void expectFlushOnBecomingOnline()
{
    struct Case {
        Status initial;
        QList<Status> states;
        int flushes;
    };
    // Only a step from another status to online flushes. In the last row offline and checking add
    // nothing, the first online flushes, and the repeated online does not, which gives 1.
    const Case cases[] = {
        {Status::checking, {Status::online}, 1},
        {Status::offline, {Status::online}, 1},
        {Status::online, {Status::online}, 0},
        {Status::online, {Status::offline}, 0},
        {Status::online, {Status::offline, Status::checking, Status::online, Status::online}, 1},
    };
    for (const Case& c : cases) {
        int flushes = 0;
        auto controller = makeController<Controller>(c.initial, flushes);
        EXPECT_EQ(flushes, 0) << "the start-up flush waits for the current event";
        // The start-up flush is let through and cleared from the count, leaving only what the
        // status changes cause.
        ASSERT_TRUE(test::waitUntil([&] { return flushes == 1; }));
        flushes = 0;
        for (Status status : c.states) {
            controller->reachabilityChanged(ServerReachabilityState{status});
        }
        EXPECT_EQ(flushes, c.flushes) << int(c.initial) << " then " << c.states.size() << " states";
    }
}

TEST(ScrobbleDispatchTest, QueuesDrainAtStartAndWhenTheServerBecomesReachable)
{
    expectFlushOnBecomingOnline<ScrobbleDispatchController>();
    expectFlushOnBecomingOnline<ListenBrainzFeedbackDispatchController>();
}

TEST(ScrobbleDispatchTest, ANewServerConfigurationDrainsTheScrobbles)
{
    int flushes = 0;
    auto controller = makeController<ScrobbleDispatchController>(Status::online, flushes);
    ASSERT_TRUE(test::waitUntil([&] { return flushes == 1; }));
    // Counted without running the event loop: the start-up flush was 1, and this call makes it 2
    // before it returns.
    controller->serverConfigurationLoaded();
    EXPECT_EQ(flushes, 2);

    int disposedFlushes = 0;
    auto disposed = makeController<ScrobbleDispatchController>(Status::online, disposedFlushes);
    // Disposed while its start-up flush is still waiting. Processing events gives that flush its
    // chance to run, and the offline-to-online step would start another.
    disposed->dispose();
    QCoreApplication::processEvents();
    disposed->reachabilityChanged(ServerReachabilityState{Status::offline});
    disposed->reachabilityChanged(ServerReachabilityState{Status::online});
    EXPECT_EQ(disposedFlushes, 0) << "a disposed controller starts nothing";
}

} // namespace
} // namespace tarlo
