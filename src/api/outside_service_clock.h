#pragma once

#include <QDateTime>

#include <chrono>
#include <functional>

namespace tarlo {

// The two clocks of an outside-service client. Windows and pauses count on
// the monotonic one, so a wall-clock jump cannot stretch them; the wall
// clock only turns a window's end into a time stamp for callers.
struct OutsideServiceClock {
    std::function<std::chrono::milliseconds()> monotonic;
    std::function<QDateTime()> wall;

    static OutsideServiceClock system();
    std::chrono::milliseconds now() const { return monotonic(); }
    // The wall time of a monotonic instant.
    QDateTime wallTimeOf(std::chrono::milliseconds instant) const
    {
        return wall().addMSecs((instant - monotonic()).count());
    }
};

} // namespace tarlo
