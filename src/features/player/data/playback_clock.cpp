/*
 * Turns one-shot timer callbacks into waits that coroutines can await, through completers whose
 * copies share one state. Both waits get their timers from createTimer, so a clock moved by hand
 * can drive them just as the system clock does. That one pairs QTimer with steady_clock.
 */
#include "features/player/data/playback_clock.h"

namespace tarlo {

PlaybackTimer::~PlaybackTimer() = default;
PlaybackClock::~PlaybackClock() = default;

QCoro::Task<void> PlaybackClock::sleep(std::chrono::milliseconds delay)
{
    Completer<Unit> fired;
    auto timer = createTimer();
    timer->start(delay, [fired] { fired.complete(); });
    co_await fired.wait();
}

QCoro::Task<bool> PlaybackClock::completesWithin(Completer<Unit> done, std::chrono::milliseconds limit)
{
    if (done.isCompleted()) {
        co_return true;
    }
    Completer<bool> race;
    auto timer = createTimer();
    timer->start(limit, [race] { race.complete(false); });
    // Takes both completers as parameters because these are copied into the coroutine frame, while
    // captures would die with the temporary lambda. After a timeout this waiter stays suspended
    // until `done` completes; the work behind `done` is not cancelled.
    [](Completer<Unit> inner, Completer<bool> out) -> QCoro::Task<void> {
        try {
            co_await inner.wait();
        } catch (...) {
        }
        out.complete(true);
    }(done, race);
    const bool result = co_await race.wait();
    timer->cancel();
    co_return result;
}

namespace {
class SystemTimer : public PlaybackTimer {
public:
    SystemTimer()
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Runs a copy, since the callback may call start or cancel and so replace callback_
            // while it is executing.
            if (auto callback = callback_) {
                callback();
            }
        });
    }
    void start(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        callback_ = std::move(callback);
        timer_.start(delay);
    }
    void cancel() override
    {
        timer_.stop();
        callback_ = {};
    }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> callback_;
};
} // namespace

SystemPlaybackClock::SystemPlaybackClock()
    : start_(std::chrono::steady_clock::now())
{
}

// Counts from this object's construction, so readings from two clocks cannot be compared.
qint64 SystemPlaybackClock::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

std::unique_ptr<PlaybackTimer> SystemPlaybackClock::createTimer() { return std::make_unique<SystemTimer>(); }

} // namespace tarlo
