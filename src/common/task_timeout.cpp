#include "common/task_timeout.h"

namespace tarlo {

namespace {

// The timer and the token race; the loser's signal finds `done` set.
struct SleepRace {
    QObject context;
    QTimer timer;
    std::coroutine_handle<> waiter;
    bool done = false;
    bool cancelled = false;

    void finish(bool byToken)
    {
        if (done) {
            return;
        }
        done = true;
        cancelled = byToken;
        timer.stop();
        // Resumed from the event loop, not from inside the timer's signal:
        // the timer lives in the frame that the resumption ends.
        if (auto handle = std::exchange(waiter, {})) {
            QMetaObject::invokeMethod(&context, [handle]() { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

struct SleepRaceAwaiter {
    explicit SleepRaceAwaiter(SleepRace& r)
        : race(r)
    {
    }
    SleepRace& race;

    bool await_ready() const noexcept { return race.done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { race.waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace

QCoro::Task<bool> sleepUnlessCancelled(std::chrono::milliseconds delay, std::optional<CancellationToken> token)
{
    if (token && token->isCancelled()) {
        co_return false;
    }
    SleepRace race;
    race.timer.setSingleShot(true);
    race.timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&race.timer, &QTimer::timeout, &race.context, [&race]() { race.finish(false); });
    if (token) {
        token->onCancelled(&race.context, [&race]() { race.finish(true); });
    }
    if (!race.done) {
        race.timer.start(std::max(delay, std::chrono::milliseconds(0)));
        co_await SleepRaceAwaiter(race);
    }
    co_return !race.cancelled;
}

} // namespace tarlo
