// Work an owner must see end before it goes: counted until it ends, awaited
// together, failures handed to the one who waits.

#include "common/tracked_tasks.h"

#include "support/task_runner.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;

QCoro::Task<void> after(std::chrono::milliseconds delay, std::function<void()> then)
{
    co_await QCoro::sleepFor(delay);
    then();
}

TEST(TrackedTasksTest, WaitingCoversTasksStartedMeanwhileAndHolds)
{
    TrackedTasks tasks;
    runTask(tasks.waitForAll()); // nothing tracked: done at once
    QStringList ended;
    tasks.start(after(std::chrono::milliseconds(20),
                      [&] {
                          ended << QStringLiteral("first");
                          // Started while someone waits: waited for as well.
                          tasks.start(after(std::chrono::milliseconds(20), [&] { ended << QStringLiteral("second"); }),
                                      QStringLiteral("second"));
                      }),
                QStringLiteral("first"));
    auto held = std::make_unique<TrackedTasks::Hold>(tasks.hold());
    QTimer::singleShot(60, [&] {
        ended << QStringLiteral("hold");
        held.reset();
    });
    EXPECT_EQ(tasks.count(), 2);
    runTask(tasks.waitForAll());
    EXPECT_EQ(ended, (QStringList{"first", "second", "hold"}));
    EXPECT_EQ(tasks.count(), 0);
}

TEST(TrackedTasksTest, AFailureReachesTheWaiterAndItsOwnCompleter)
{
    TrackedTasks tasks;
    // Failed with nobody waiting: only logged.
    const Completer<Unit> early =
        tasks.start(after(std::chrono::milliseconds(0), [] { throw std::runtime_error("early"); }), QStringLiteral("early"));
    EXPECT_THROW(runTask(early.wait()), std::runtime_error);
    runTask(tasks.waitForAll());

    tasks.start(after(std::chrono::milliseconds(10), [] { throw std::runtime_error("late"); }), QStringLiteral("late"));
    EXPECT_THROW(runTask(tasks.waitForAll()), std::runtime_error);
    runTask(tasks.waitForAll()); // the failure was handed over once
}

TEST(TrackedTasksTest, ATaskMayEndAfterItsTrackerIsGone)
{
    bool ended = false;
    {
        TrackedTasks tasks;
        tasks.start(after(std::chrono::milliseconds(10), [&] { ended = true; }), QStringLiteral("outlives"));
    }
    EXPECT_TRUE(test::waitUntil([&] { return ended; }));
}

TEST(TrackedTasksTest, AStartedLambdaKeepsItsCapturesUntilItsCoroutineEnds)
{
    QStringList seen;
    {
        TrackedTasks tasks;
        // The captures live in the lambda, which this scope would drop at once.
        const QString name = QStringLiteral("kept capture");
        tasks.start(
            [name, &seen]() -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
                seen << name;
            },
            QStringLiteral("lambda"));
        EXPECT_EQ(tasks.count(), 1);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, QStringList{QStringLiteral("kept capture")});
}

} // namespace
} // namespace tarlo
