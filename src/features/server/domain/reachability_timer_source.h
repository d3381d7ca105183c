#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace tarlo {

// A started timer; destroying it cancels it.
class ScheduledTimer {
public:
    virtual ~ScheduledTimer() = default;
};

// The clock and the timers of the reachability controller, so that tests
// drive its retries and dwell times on a clock of their own.
class ReachabilityTimerSource {
public:
    virtual ~ReachabilityTimerSource() = default;
    virtual QDateTime now() const = 0;
    // Runs `onFire` after `interval`, again every interval when periodic.
    // The callback may destroy the returned timer.
    virtual std::unique_ptr<ScheduledTimer> start(std::chrono::milliseconds interval, bool periodic,
                                                  std::function<void()> onFire) = 0;
};

// The wall clock and QTimer on the calling thread's event loop.
std::shared_ptr<ReachabilityTimerSource> systemReachabilityTimerSource();

} // namespace tarlo
