#pragma once

#include <QDateTime>

#include <cstddef>

namespace tarlo {

// A daily window of local wall-clock time; the start minute belongs to the
// window, the end minute does not.
struct NightSchedule {
    bool enabled = false;
    int startMinutes = 1320;
    int endMinutes = 420;

    bool isActiveAt(const QDateTime& time) const;
    // The next moment strictly after now at which the window opens or closes.
    QDateTime nextTransition(const QDateTime& now) const;

    bool operator==(const NightSchedule&) const = default;
    std::size_t hash() const;
};

} // namespace tarlo
