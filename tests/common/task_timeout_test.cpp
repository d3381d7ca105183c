#include <gtest/gtest.h>

#include "async_test_support.h"
#include "common/task_timeout.h"
#include "support/task_runner.h"

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>

#include <coroutine>
#include <memory>
#include <thread>
#include <stdexcept>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

QCoro::Task<int> valueAfter(std::chrono::milliseconds delay, int value, std::shared_ptr<bool> finished = {})
{
    co_await QCoro::sleepFor(delay);
    if (finished) {
        *finished = true;
    }
    co_return value;
}

QCoro::Task<int> failAfter(std::chrono::milliseconds delay)
{
    co_await QCoro::sleepFor(delay);
    throw std::logic_error("inner failure");
}

TEST(WithTimeout, PassesOnAResultThatBeatsTheTimer)
{
    test::LoopHeartbeat heartbeat;
    EXPECT_EQ(test::runTask(withTimeout(valueAfter(30ms, 7), 2s)), 7);
    EXPECT_GT(heartbeat.ticks(), 0);
}

TEST(WithTimeout, ATaskThatIsAlreadyDoneNeedsNoEventLoop)
{
    auto ready = []() -> QCoro::Task<QString> { co_return QStringLiteral("ready"); };
    auto task = withTimeout(ready(), 0ms);
    EXPECT_TRUE(task.isReady());
    EXPECT_EQ(test::runTask(std::move(task)), QStringLiteral("ready"));
}

TEST(WithTimeout, ThrowsOnTimeAndDropsTheLateResult)
{
    test::LoopHeartbeat heartbeat;
    auto finished = std::make_shared<bool>(false);
    try {
        test::runTask(withTimeout(valueAfter(400ms, 1, finished), 40ms, QStringLiteral("ping")));
        FAIL() << "expected TimeoutException";
    } catch (const TimeoutException& e) {
        EXPECT_EQ(e.limit(), 40ms);
        EXPECT_STREQ(e.what(), "ping timed out after 40 ms");
        EXPECT_STREQ(e.typeName(), "TimeoutException");
    }
    EXPECT_FALSE(*finished);
    EXPECT_GT(heartbeat.ticks(), 0);

    // The inner task runs on to its end; its result lands nowhere.
    EXPECT_TRUE(test::waitUntil([&] { return *finished; }, 5s));
}

TEST(WithTimeout, PassesOnTheInnerErrorAndSwallowsALateOne)
{
    EXPECT_THROW(test::runTask(withTimeout(failAfter(10ms), 2s)), std::logic_error);

    EXPECT_THROW(test::runTask(withTimeout(failAfter(200ms), 20ms)), TimeoutException);
    // Let the late failure happen: it must not escape anywhere.
    QEventLoop loop;
    QTimer::singleShot(300ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(WithTimeout, VoidTasksAndCancellationOnTimeout)
{
    auto finished = std::make_shared<bool>(false);
    auto quick = [finished]() -> QCoro::Task<void> {
        co_await QCoro::sleepFor(10ms);
        *finished = true;
    };
    test::runTask(withTimeout(quick(), 2s));
    EXPECT_TRUE(*finished);

    // The token passed for the time-out is cancelled when the time is up,
    // so cooperative work can stop early.
    CancellationToken token;
    auto stoppedEarly = std::make_shared<bool>(false);
    auto cooperative = [](CancellationToken token, std::shared_ptr<bool> stoppedEarly) -> QCoro::Task<void> {
        for (int i = 0; i < 200; ++i) {
            if (token.isCancelled()) {
                *stoppedEarly = true;
                co_return;
            }
            co_await QCoro::sleepFor(5ms);
        }
    };
    EXPECT_THROW(test::runTask(withTimeout(cooperative(token, stoppedEarly), 30ms, token)), TimeoutException);
    EXPECT_TRUE(token.isCancelled());
    EXPECT_TRUE(test::waitUntil([&] { return *stoppedEarly; }, 2s));
}

// Suspends until resume() is called, and resumes right inside that call.
struct InlineResume {
    std::coroutine_handle<> handle;
    void resume()
    {
        if (auto h = std::exchange(handle, {})) {
            h.resume();
        }
    }
};

struct InlineResumeAwaiter {
    explicit InlineResumeAwaiter(InlineResume& target)
        : target(&target)
    {
    }
    InlineResume* target;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { target->handle = h; }
    int await_resume() const noexcept { return 5; }
};

QCoro::Task<int> resumedInline(std::shared_ptr<InlineResume> point)
{
    co_return co_await InlineResumeAwaiter(*point);
}

TEST(WithTimeout, ACancelThatEndsTheInnerTaskAtOnceStillGivesTheTimeout)
{
    // The inner task ends inside the timer's own cancel call, which settles
    // the race; the race must outlive that call.
    for (int round = 0; round < 20; ++round) {
        CancellationToken token;
        auto point = std::make_shared<InlineResume>();
        QObject context;
        token.onCancelled(&context, [point] { point->resume(); });
        EXPECT_THROW(test::runTask(withTimeout(resumedInline(point), 5ms, token)), TimeoutException);
    }
}

TEST(SleepUnlessCancelled, TheTokenCutsTheWaitShort)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(test::runTask(sleepUnlessCancelled(50ms, std::nullopt)));
    EXPECT_GE(clock.elapsed(), 45);

    CancellationToken untouched;
    EXPECT_TRUE(test::runTask(sleepUnlessCancelled(20ms, untouched)));

    // Cancelled from another thread half-way through a long wait.
    CancellationToken token;
    std::thread canceller([token] {
        std::this_thread::sleep_for(50ms);
        token.cancel(QStringLiteral("sign-out"));
    });
    clock.restart();
    EXPECT_FALSE(test::runTask(sleepUnlessCancelled(10s, token), 5s));
    canceller.join();
    EXPECT_LT(clock.elapsed(), 2000);

    // Already cancelled: no wait at all.
    clock.restart();
    EXPECT_FALSE(test::runTask(sleepUnlessCancelled(10s, token), 5s));
    EXPECT_LT(clock.elapsed(), 500);
}

} // namespace
} // namespace tarlo
