/*
 * Checks how waits bound to a QObject and detached coroutines report their end. The guarded waits
 * hang on a Completer that the test completes by hand, which lets it choose whether the owner dies
 * first. The detached tasks finish on a short timer, and the test waits for their effect before it
 * looks at the log. Since the warning log is shared by the process, each log check takes a mark
 * first and considers later entries only.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"
#include "support/logged_warnings.h"
#include "support/task_runner.h"

#include <QObject>

#include <qcoro/qcorotimer.h>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

// The comparison is strict, so the marked entry itself is left out: with a mark of 7, entry 8 is
// the first one returned.
QList<LogEntry> warningsAfter(qint64 seq)
{
    QList<LogEntry> out;
    for (const LogEntry& e : AppLogger::warningEntries()) {
        if (e.seq > seq) {
            out << e;
        }
    }
    return out;
}

TEST(GuardedAwaitTest, PassesResultsAndFailuresOnWhileTheObjectLives)
{
    QObject owner;
    Completer<int> value;
    auto waiting = share(guardedAwait(&owner, value.wait()));
    value.complete(5);
    EXPECT_EQ(test::runTask(waiting.wait()), 5);

    Completer<int> broken;
    auto failing = share(guardedAwait(&owner, broken.wait()));
    broken.completeError(std::make_exception_ptr(std::runtime_error("no")));
    EXPECT_THROW(test::runTask(failing.wait()), std::runtime_error);
}

TEST(GuardedAwaitTest, ObjectDestroyedWhileWaitingEndsTheWaitAsACancellation)
{
    for (const bool fail : {false, true}) {
        auto owner = std::make_unique<QObject>();
        Completer<Unit> gate;
        auto waiting = share(guardedAwait(owner.get(), gate.wait()));
        // The owner must go before the gate completes; in the other order the wait would simply
        // pass the result on.
        owner.reset();
        if (fail) {
            gate.completeError(std::make_exception_ptr(std::runtime_error("late")));
        } else {
            gate.complete();
        }
        // A cancellation, whatever the awaited work ended with.
        EXPECT_THROW(test::runTask(waiting.wait()), ContextGoneException) << fail;
        // The shared outcome can be awaited again. This second check holds only if
        // ContextGoneException is also an OperationCancelledException, so code that handles
        // cancellations covers it too.
        EXPECT_THROW(test::runTask(waiting.wait()), OperationCancelledException) << fail;
    }
}

TEST(LaunchDetachedTest, FailureIsLoggedRedactedAndReported)
{
    const qint64 before = ::tarlo::test::lastWarningMark();
    std::exception_ptr reported;
    launchDetached(
        []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("GET /rest/ping?u=alice&t=0123abcdef failed");
        }(),
        QStringLiteral("Ping"), [&](std::exception_ptr e) { reported = e; });
    ASSERT_TRUE(test::waitUntil([&] { return reported != nullptr; }));
    // The callback receives the original exception with its type; only the logged text is
    // redacted.
    EXPECT_THROW(std::rethrow_exception(reported), std::runtime_error);
    const auto logged = warningsAfter(before);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged.first().text.startsWith(QStringLiteral("Ping failed: "))) << logged.first().text.toStdString();
    EXPECT_FALSE(logged.first().text.contains(QStringLiteral("0123abcdef"))) << logged.first().text.toStdString();
}

TEST(LaunchDetachedTest, CancelledAndFinishedTasksLogNothing)
{
    const qint64 before = ::tarlo::test::lastWarningMark();
    int finished = 0;
    bool reported = false;
    auto onFailure = [&](std::exception_ptr) { reported = true; };
    // The counter is a parameter, not a capture: the lambda object dies at the end of this
    // statement, while the coroutine resumes later and keeps its parameters in its own frame. The
    // returned 3 is discarded.
    launchDetached([](int& done) -> QCoro::Task<int> { co_await QCoro::sleepFor(1ms); ++done; co_return 3; }(finished),
                   QStringLiteral("Value"), onFailure);
    launchDetached([](int& done) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(1ms);
        ++done;
        throw OperationCancelledException(QStringLiteral("superseded"));
    }(finished), QStringLiteral("Cancelled"), onFailure);
    launchDetached([](int& done) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(1ms);
        ++done;
        throw ContextGoneException();
    }(finished), QStringLiteral("Gone"), onFailure);
    ASSERT_TRUE(test::waitUntil([&] { return finished == 3; }));
    // Each task counts itself before it returns or throws, so a count of 3 does not prove that its
    // ending was handled. One more round of events lets a queued report arrive before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    EXPECT_TRUE(warningsAfter(before).isEmpty());
}

} // namespace
} // namespace tarlo
