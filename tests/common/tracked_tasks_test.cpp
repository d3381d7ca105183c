// Work an owner must see end before it goes: counted until it ends, awaited
// together, failures handed to the one who waits.

#include "common/tracked_tasks.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"

#include "support/task_runner.h"

#include <QCoreApplication>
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

// Runs `then` once `go` completes.
QCoro::Task<void> when(Completer<Unit> go, std::function<void()> then)
{
    co_await go.wait();
    then();
}

QCoro::Task<void> markWhenAllDone(TrackedTasks& tasks, bool& done)
{
    co_await tasks.waitForAll();
    done = true;
}

TEST(TrackedTasksTest, WaitingCoversTasksStartedMeanwhileAndHolds)
{
    TrackedTasks tasks;
    runTask(tasks.waitForAll()); // nothing tracked: done at once
    QStringList ended;
    const Completer<Unit> firstGo;
    const Completer<Unit> secondGo;
    tasks.start(when(firstGo,
                     [&] {
                         ended << QStringLiteral("first");
                         // Started while someone waits: waited for as well.
                         tasks.start(when(secondGo, [&] { ended << QStringLiteral("second"); }),
                                     QStringLiteral("second"));
                     }),
                QStringLiteral("first"));
    auto held = std::make_unique<TrackedTasks::Hold>(tasks.hold());
    EXPECT_EQ(tasks.count(), 2);
    bool allDone = false;
    auto waiting = markWhenAllDone(tasks, allDone);

    // Each step ends one piece of work; the wait ends only after the last.
    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return tasks.count() == 1; }));
    EXPECT_FALSE(allDone) << "the first task still runs";
    firstGo.complete();
    ASSERT_TRUE(test::waitUntil([&] { return ended == QStringList{"first"} && tasks.count() == 1; }));
    EXPECT_FALSE(allDone) << "the task started meanwhile still runs";
    secondGo.complete();
    ASSERT_TRUE(test::waitUntil([&] { return allDone; }));
    EXPECT_EQ(ended, (QStringList{"first", "second"}));
    EXPECT_EQ(tasks.count(), 0);

    // A hold alone is waited for too.
    held = std::make_unique<TrackedTasks::Hold>(tasks.hold());
    bool heldDone = false;
    auto waitingForHold = markWhenAllDone(tasks, heldDone);
    QCoreApplication::processEvents();
    EXPECT_FALSE(heldDone);
    held.reset();
    ASSERT_TRUE(test::waitUntil([&] { return heldDone; }));
}

// The logged lines that report an escaped error, newest last.
QStringList escapedErrorLines()
{
    QStringList lines;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.text.startsWith(QStringLiteral("Unhandled Exception: "))) {
            lines << entry.text;
        }
    }
    return lines;
}

TEST(TrackedTasksTest, AFailureReachesTheWaiterAndItsOwnCompleter)
{
    TrackedTasks tasks;
    // Failed with nobody waiting: it escaped, reported with its stack.
    const qsizetype escapedBefore = escapedErrorLines().size();
    const Completer<Unit> early =
        tasks.start(after(std::chrono::milliseconds(0), [] { throw std::runtime_error("early"); }), QStringLiteral("early"));
    EXPECT_THROW(runTask(early.wait()), std::runtime_error);
    runTask(tasks.waitForAll());
    QStringList escaped = escapedErrorLines().mid(escapedBefore);
    ASSERT_EQ(escaped.size(), 1);
    EXPECT_TRUE(escaped[0].startsWith(QStringLiteral("Unhandled Exception: std::runtime_error: early\n#0 ")))
        << escaped[0].toStdString();

    // Failed while waited for: the waiter has it, nothing escaped.
    tasks.start(after(std::chrono::milliseconds(10), [] { throw std::runtime_error("late"); }), QStringLiteral("late"));
    EXPECT_THROW(runTask(tasks.waitForAll()), std::runtime_error);
    runTask(tasks.waitForAll()); // the failure was handed over once

    // A cancelled task ends quietly, waited for or not.
    const Completer<Unit> cancelled = tasks.start(
        after(std::chrono::milliseconds(0), [] { throw OperationCancelledException(); }), QStringLiteral("cancelled"));
    EXPECT_THROW(runTask(cancelled.wait()), OperationCancelledException);
    escaped = escapedErrorLines().mid(escapedBefore);
    EXPECT_EQ(escaped.size(), 1) << escaped.join(u'\n').toStdString();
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
