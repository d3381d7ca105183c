/*
 * Checks in which order a SerialLane starts its jobs, how many it lets overlap, and that each
 * caller gets its own job's result or error. Most tests queue coroutines that sleep on the event
 * loop, then await them all through one collecting task and compare what a probe recorded. The
 * counts read before that await show the lane's state while the first jobs are still asleep.
 * Failing jobs, a lane destroyed early and a very long queue are covered as well.
 */
#include <gtest/gtest.h>

#include "async_test_support.h"
#include "common/serial_lane.h"
#include "support/task_runner.h"

#include <qcoro/qcorotimer.h>

#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

// Records start/end of each job and how many overlapped.
struct LaneProbe {
    std::vector<QString> events;
    int running = 0;
    // The highest value running has reached, updated at each start; 1 means that no two jobs
    // overlapped.
    int maxRunning = 0;

    // The name is taken by value so that the coroutine frame owns a copy, which is still needed
    // after the sleep.
    QCoro::Task<int> job(QString name, std::chrono::milliseconds delay, int value, bool fail = false)
    {
        ++running;
        maxRunning = std::max(maxRunning, running);
        events.push_back(name + QStringLiteral(" start"));
        co_await QCoro::sleepFor(delay);
        events.push_back(name + QStringLiteral(" end"));
        // Lowered before the throw, so a failing job does not go on counting as running.
        --running;
        if (fail) {
            throw std::runtime_error(name.toStdString());
        }
        co_return value;
    }
};

// Awaits every task in order and collects values or error texts.
QCoro::Task<QStringList> collect(std::vector<QCoro::Task<int>> tasks)
{
    QStringList outcomes;
    // Results follow the order of the tasks, not the order in which they finish. The try sits
    // inside the loop so that one error becomes an entry and the remaining tasks are still
    // awaited.
    for (auto& task : tasks) {
        try {
            outcomes << QString::number(co_await std::move(task));
        } catch (const std::exception& e) {
            outcomes << QStringLiteral("error ") + QString::fromUtf8(e.what());
        }
    }
    co_return outcomes;
}

TEST(SerialLane, RunsTasksOneAtATimeInArrivalOrder)
{
    test::LoopHeartbeat heartbeat;
    SerialLane lane;
    LaneProbe probe;
    std::vector<QCoro::Task<int>> tasks;
    // Later jobs are quicker: without the lane they would finish first.
    tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("a"), 60ms, 1); }));
    tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("b"), 20ms, 2); }));
    tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("c"), 1ms, 3); }));
    // The first job started inside run and is asleep, so only two of the three are waiting.
    EXPECT_EQ(lane.pendingCount(), 2u);
    EXPECT_FALSE(lane.isIdle());

    EXPECT_EQ(test::runTask(collect(std::move(tasks)), 5s), (QStringList{"1", "2", "3"}));
    EXPECT_EQ(probe.events, (std::vector<QString>{"a start", "a end", "b start", "b end", "c start", "c end"}));
    EXPECT_EQ(probe.maxRunning, 1);
    EXPECT_TRUE(lane.isIdle());
    EXPECT_GT(heartbeat.ticks(), 0);
}

TEST(SerialLane, AFailingTaskReachesItsCallerAndDoesNotBlockTheNext)
{
    SerialLane lane;
    LaneProbe probe;
    std::vector<QCoro::Task<int>> tasks;
    tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("a"), 10ms, 1, true); }));
    // A function that throws before it returns a task counts as a failure too.
    tasks.push_back(lane.run([]() -> QCoro::Task<int> { throw std::runtime_error("no task"); }));
    tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("c"), 1ms, 3); }));

    // The third job's value shows that the lane moved on after both kinds of failure.
    EXPECT_EQ(test::runTask(collect(std::move(tasks)), 5s), (QStringList{"error a", "error no task", "3"}));
    EXPECT_TRUE(lane.isIdle());
}

TEST(SerialLane, QueuedTasksStillRunWhenTheLaneIsGone)
{
    // Declared outside the block because the queued functions refer to it and run after the lane
    // is destroyed.
    LaneProbe probe;
    std::vector<QCoro::Task<int>> tasks;
    {
        // The lane ends with "a" asleep and "b" not yet begun; both callers must still get their
        // values.
        SerialLane lane;
        tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("a"), 20ms, 1); }));
        tasks.push_back(lane.run([&] { return probe.job(QStringLiteral("b"), 1ms, 2); }));
    }
    EXPECT_EQ(test::runTask(collect(std::move(tasks)), 5s), (QStringList{"1", "2"}));
}

TEST(SerialLane, ManyQuickTasksDoNotNestOnTheStack)
{
    SerialLane lane;
    // Large enough that starting each job from inside the end of the one before would exhaust the
    // stack.
    constexpr int kCount = 200000;
    int done = 0;
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(kCount + 1);
    // Holds the lane so that all the quick ones queue behind it.
    tasks.push_back(lane.run([]() -> QCoro::Task<void> { co_await QCoro::sleepFor(10ms); }));
    for (int i = 0; i < kCount; ++i) {
        // This job never suspends, so it is finished by the time its call returns. That is the
        // case where a lane could recurse from one job into the next.
        tasks.push_back(lane.run([&done]() -> QCoro::Task<void> {
            ++done;
            co_return;
        }));
    }
    ASSERT_TRUE(test::waitUntil([&] { return done == kCount; }, 20s));
    EXPECT_TRUE(lane.isIdle());
}

TEST(SerialLane, ALimitLetsThatManyRunAtOnceInArrivalOrder)
{
    // A limit of 0 behaves as 1, and a limit of 9 is capped by the five jobs that exist.
    const struct {
        std::size_t limit;
        int expectedMaxRunning;
    } cases[] = {{0, 1}, {2, 2}, {3, 3}, {9, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        SerialLane lane(c.limit);
        LaneProbe probe;
        std::vector<QCoro::Task<int>> tasks;
        for (int i = 0; i < 5; ++i) {
            // The second job fails: its place is freed all the same.
            tasks.push_back(lane.run([&probe, i] {
                // The delays fall from 25 ms for job 0 to 5 ms for job 4, so jobs that overlap
                // tend to finish out of order.
                return probe.job(QString::number(i), std::chrono::milliseconds(5 * (5 - i)), i, i == 1);
            }));
        }
        // Nothing has finished yet: with a limit of 2, two jobs are running and three are pending.
        EXPECT_EQ(lane.runningCount(), std::size_t(c.expectedMaxRunning));
        EXPECT_EQ(lane.pendingCount(), std::size_t(5 - c.expectedMaxRunning));

        EXPECT_EQ(test::runTask(collect(std::move(tasks)), 5s), (QStringList{"0", "error 1", "2", "3", "4"}));
        EXPECT_EQ(probe.maxRunning, c.expectedMaxRunning);
        std::vector<QString> starts;
        // Only the starts are compared, since with overlapping jobs the ends may come in a
        // different order.
        for (const QString& event : probe.events) {
            if (event.endsWith(QLatin1String(" start"))) {
                starts.push_back(event);
            }
        }
        EXPECT_EQ(starts, (std::vector<QString>{"0 start", "1 start", "2 start", "3 start", "4 start"}));
        EXPECT_TRUE(lane.isIdle());
    }
}

} // namespace
} // namespace tarlo
