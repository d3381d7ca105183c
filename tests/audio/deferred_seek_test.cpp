/*
 * Checks how playback requests are collapsed: a seek is held until it can be applied, and settings
 * requested in one event-loop turn are applied together. The callbacks record what they receive,
 * and the tests compare those records with the order of the requests. Shared tasks let several
 * calls overlap before the test waits for them.
 */
#include "audio/mpv_backend/src/audio_request_batch.h"
#include "audio/mpv_backend/src/deferred_seek.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

TEST(DeferredSeekTest, KeepsThePositionUntilItCanApplyAndAppliesTheNewest)
{
    bool canApply = false;
    QList<Micros> applied;
    std::optional<Completer<Unit>> hold;
    DeferredSeek seek(
        [&](Micros p) -> QCoro::Task<void> {
            applied << p;
            if (hold) {
                // The coroutine waits on its own copy because the test resets `hold` while this
                // call may still be suspended.
                auto h = *hold;
                co_await h.wait();
            }
        },
        [&] { return canApply; });

    seek.replace(Micros(0));
    EXPECT_FALSE(seek.hasPending()) << "a zero start is nothing to seek to";
    seek.set(30s);
    test::runTask(seek.flush());
    EXPECT_TRUE(applied.isEmpty());
    EXPECT_TRUE(seek.hasPending());

    // 30 s is still pending here, but 40 s replaces it before the next flush, so it never appears
    // in `applied`.
    canApply = true;
    hold = Completer<Unit>();
    seek.set(40s);
    auto first = share(seek.flush());
    seek.set(80s); // arrives while 40 s is applied
    auto second = share(seek.flush());
    hold->complete();
    // Cleared so that the 80 s call runs straight through instead of finding a completer.
    hold.reset();
    test::runTask(first.wait());
    test::runTask(second.wait());
    EXPECT_EQ(applied, QList<Micros>({Micros(40s), Micros(80s)}));
    EXPECT_FALSE(seek.hasPending());
}

TEST(DeferredSeekTest, FailureKeepsThePositionAndEndsTheFlush)
{
    // The `co_return` makes the lambda a coroutine, so the exception surfaces when the task is
    // awaited, not when the callback is called.
    DeferredSeek seek([](Micros) -> QCoro::Task<void> { throw std::runtime_error("seek refused"); co_return; },
                      [] { return true; });
    seek.set(5s);
    EXPECT_THROW(test::runTask(seek.flush()), std::runtime_error);
    EXPECT_TRUE(seek.hasPending());
    // A later flush runs again instead of reusing the failed one.
    EXPECT_THROW(test::runTask(seek.flush()), std::runtime_error);
}

TEST(AudioRequestBatchTest, RequestsOfOneTurnApplyOnceWithTheLatestValues)
{
    QObject context;
    QList<std::tuple<std::optional<double>, std::optional<double>, std::optional<int>>> applied;
    AudioRequestBatch<int> batch(&context, [&](std::optional<double> r, std::optional<double> p, std::optional<int> eq) -> QCoro::Task<void> {
        applied.append({r, p, eq});
        co_return;
    });
    // `request` takes its values in the reverse order of the callback: its third argument arrives
    // as `r`. Values merge per field, so 1.1, 1.2, 1.25 ends as 1.25, while 0.9 survives the later
    // request that leaves that field empty.
    auto a = share(batch.request(std::nullopt, std::nullopt, 1.1));
    auto b = share(batch.request(std::nullopt, 0.9, 1.2));
    auto c = share(batch.request(7, std::nullopt, 1.25));
    EXPECT_TRUE(applied.isEmpty()) << "nothing runs before the next turn";
    test::runTask(a.wait());
    test::runTask(b.wait());
    test::runTask(c.wait());
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(std::get<0>(applied.first()), 1.25);
    EXPECT_EQ(std::get<1>(applied.first()), 0.9);
    EXPECT_EQ(std::get<2>(applied.first()), 7);
    test::runTask(batch.request(std::nullopt, std::nullopt, 2.0));
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(std::get<1>(applied.last()), std::nullopt) << "applied values are not carried into the next batch";
}

} // namespace
} // namespace tarlo
