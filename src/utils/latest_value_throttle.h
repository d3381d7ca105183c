#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

// Delivers at most one value per interval: values pushed sooner after the
// last delivery wait, and only the latest of them is delivered when the
// interval is up. Runs on its owner's thread.
template <typename T>
class LatestValueThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using TimeSource = std::function<Clock::time_point()>;

    LatestValueThrottle(std::chrono::milliseconds interval, std::function<void(const T&)> onValue,
                        TimeSource timeSource = {})
        : interval_(interval)
        , onValue_(std::move(onValue))
        , timeSource_(timeSource ? std::move(timeSource) : TimeSource([] { return Clock::now(); }))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { timerFired(); });
    }

    LatestValueThrottle(const LatestValueThrottle&) = delete;
    LatestValueThrottle& operator=(const LatestValueThrottle&) = delete;

    // `immediate` delivers now whatever the time since the last delivery.
    void push(T value, bool immediate = false)
    {
        if (closed_) {
            return;
        }
        const auto elapsed = lastDelivery_ ? std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 timeSource_() - *lastDelivery_)
                                           : interval_;
        if (!immediate && elapsed < interval_) {
            pending_ = std::move(value);
            if (!timer_.isActive()) {
                timer_.start(interval_ - elapsed);
            }
            return;
        }
        deliver(std::move(value));
    }

    // Drops a pending value; nothing is delivered afterwards.
    void close()
    {
        closed_ = true;
        timer_.stop();
        pending_.reset();
    }

    bool isClosed() const { return closed_; }
    bool hasPending() const { return pending_.has_value(); }

private:
    void timerFired()
    {
        if (closed_ || !pending_) {
            return;
        }
        T value = std::move(*pending_);
        deliver(std::move(value));
    }

    void deliver(T value)
    {
        timer_.stop();
        pending_.reset();
        lastDelivery_ = timeSource_();
        onValue_(value);
    }

    std::chrono::milliseconds interval_;
    std::function<void(const T&)> onValue_;
    TimeSource timeSource_;
    std::optional<Clock::time_point> lastDelivery_;
    std::optional<T> pending_;
    bool closed_ = false;
    QTimer timer_;
};

} // namespace tarlo
