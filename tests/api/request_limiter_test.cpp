/*
 * Checks when RequestLimiter lets work begin, by running short timed coroutines through it and
 * comparing their start times. Recorder builds tasks that log their name and start offset once
 * their body runs, and watch awaits what acquire returns and writes the ending into an Outcome.
 * Each test then waits for the done flags before it reads the log. Tasks point back into the
 * Recorder and the outcomes, so both have to outlive the coroutines.
 */
#include "api/request_limiter.h"
#include "common/operation_cancelled_exception.h"
#include "support/task_runner.h"

#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace tarlo;
using namespace std::chrono_literals;

namespace {

struct Recorder {
    QElapsedTimer clock;
    QList<std::pair<QString, qint64>> starts;
    Recorder() { clock.start(); }

    std::function<QCoro::Task<int>()> task(QString name, std::chrono::milliseconds length, bool fail = false)
    {
        // Captures live in the closure object, not in the coroutine frame, so the returned
        // function must stay alive until its task has finished.
        return [this, name, length, fail]() -> QCoro::Task<int> {
            starts.append({name, clock.elapsed()});
            co_await QCoro::sleepFor(length);
            if (fail) {
                throw std::runtime_error("task failed");
            }
            co_return 1;
        };
    }
    // Gives the first logged start in milliseconds, or -1 if the task never ran, which is how the
    // cancellation test proves that "b" was skipped.
    qint64 startOf(const QString& name) const
    {
        for (const auto& [n, at] : starts) {
            if (n == name) {
                return at;
            }
        }
        return -1;
    }
};

// Keeps a started task alive and records how it ended.
struct Outcome {
    bool done = false;
    bool cancelled = false;
    bool failed = false;
};

QCoro::Task<void> watch(QCoro::Task<int> task, Outcome& outcome)
{
    try {
        co_await std::move(task);
    } catch (const OperationCancelledException&) {
        outcome.cancelled = true;
    } catch (const std::exception&) {
        outcome.failed = true;
    }
    // Set last on every handled path, so a waiter that sees done can rely on the other two flags.
    outcome.done = true;
}

} // namespace

TEST(RequestLimiter, InFlightAndWindowLimits)
{
    RequestLimiter limiter; // 5 per window, 4 in flight
    Recorder recorder;
    // Sized up front because each watch keeps a reference to its element; growing the vector later
    // would leave those references dangling.
    std::vector<Outcome> outcomes(7);
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 7; ++i) {
        running.push_back(watch(limiter.acquire<int>(recorder.task(QString::number(i), 50ms)), outcomes[i]));
    }
    ASSERT_TRUE(test::waitUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(),
                                                         [](const Outcome& o) { return o.done; }); },
                                5s));
    for (int i = 0; i < 4; ++i) {
        EXPECT_LT(recorder.startOf(QString::number(i)), 300) << i;
    }
    // Tasks 0 to 3 fill the four slots, so 4 starts when one ends after about 50 ms. It is the
    // fifth start, which leaves 5 and 6 waiting for the next window.
    EXPECT_GE(recorder.startOf("4"), 40);  // waited for a free slot
    EXPECT_LT(recorder.startOf("4"), 800); // ... not for the window
    EXPECT_GE(recorder.startOf("5"), 950); // window of 5 starts
    EXPECT_GE(recorder.startOf("6"), 950);
    EXPECT_EQ(limiter.inFlight(), 0);
}

TEST(RequestLimiter, ForegroundFirstAndBackgroundShare)
{
    RequestLimiter limiter;
    // Pausing first makes all four requests queue together, so the start order shows priority and
    // not arrival: "fg" is queued last yet must start first.
    limiter.pauseFor(100ms);
    Recorder recorder;
    std::vector<Outcome> outcomes(4);
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < 3; ++i) {
        running.push_back(
            watch(limiter.acquire<int>(recorder.task("bg" + QString::number(i), 10ms), true), outcomes[i]));
    }
    running.push_back(watch(limiter.acquire<int>(recorder.task("fg", 10ms)), outcomes[3]));
    ASSERT_TRUE(test::waitUntil([&] { return std::all_of(outcomes.begin(), outcomes.end(),
                                                         [](const Outcome& o) { return o.done; }); },
                                5s));
    ASSERT_EQ(recorder.starts.size(), 4);
    EXPECT_EQ(recorder.starts[0].first, "fg");
    EXPECT_GE(recorder.startOf("fg"), 90); // the pause held everything
    EXPECT_LT(recorder.startOf("bg1"), 800);
    // Just three of the five starts are used by then, so it is the background share that holds bg2
    // back.
    EXPECT_GE(recorder.startOf("bg2") - recorder.startOf("bg0"), 950); // two background starts per window
}

TEST(RequestLimiter, CancelledWaiterNeverRunsAndFailuresFreeTheirSlot)
{
    RequestLimiter limiter(RequestLimiter::Options{5, 1, 2});
    Recorder recorder;
    CancellationToken token;
    Outcome first, cancelled, failing, last;
    auto a = watch(limiter.acquire<int>(recorder.task("a", 100ms)), first);
    auto b = watch(limiter.acquire<int>(recorder.task("b", 10ms), false, token), cancelled);
    auto c = watch(limiter.acquire<int>(recorder.task("c", 10ms, true)), failing);
    auto d = watch(limiter.acquire<int>(recorder.task("d", 10ms)), last);
    // Task "a" still holds the single slot for its 100 ms, so "b" is cancelled while waiting.
    token.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return first.done && cancelled.done && failing.done && last.done; }, 5s));
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_EQ(recorder.startOf("b"), -1);
    EXPECT_TRUE(failing.failed);
    EXPECT_GE(recorder.startOf("d"), recorder.startOf("c"));
    EXPECT_LT(recorder.startOf("d") - recorder.startOf("c"), 500); // the failed task's slot came back at once
    EXPECT_EQ(limiter.inFlight(), 0);
}

TEST(RequestLimiter, LongerPauseIsNotShortened)
{
    RequestLimiter limiter;
    limiter.pauseFor(400ms);
    // If this call replaced the first pause, "x" would start near 50 ms instead of 400.
    limiter.pauseFor(50ms);
    Recorder recorder;
    Outcome outcome;
    auto t = watch(limiter.acquire<int>(recorder.task("x", 1ms)), outcome);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.done; }, 5s));
    EXPECT_GE(recorder.startOf("x"), 390);
}
