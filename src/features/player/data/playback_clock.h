#pragma once

#include "common/completer.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarlo {

// A one-shot timer of the engine's clock.
class PlaybackTimer {
public:
    virtual ~PlaybackTimer();
    // Replaces a pending shot.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers of the engine, injectable so that tests can move time on
// by hand instead of waiting for 12-second deadlines.
class PlaybackClock {
public:
    virtual ~PlaybackClock();
    // Monotonic milliseconds.
    virtual qint64 nowMs() const = 0;
    virtual std::unique_ptr<PlaybackTimer> createTimer() = 0;

    QCoro::Task<void> sleep(std::chrono::milliseconds delay);
    // True when `done` completed (with a value or an error) before `limit`.
    QCoro::Task<bool> completesWithin(Completer<Unit> done, std::chrono::milliseconds limit);
};

class SystemPlaybackClock : public PlaybackClock {
public:
    SystemPlaybackClock();
    qint64 nowMs() const override;
    std::unique_ptr<PlaybackTimer> createTimer() override;

private:
    std::chrono::steady_clock::time_point start_;
};

} // namespace tarlo
