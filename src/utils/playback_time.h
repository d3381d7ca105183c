#pragma once

#include <QString>

#include <chrono>
#include <optional>

namespace tarlo {

// Playback times as every surface shows them: total minutes and two-digit
// seconds (1:05, 62:05); with `showHours` from one hour on hours, two-digit
// minutes and seconds (1:02:05). Negative durations count as zero.
QString formatPlaybackTime(std::chrono::milliseconds duration, bool showHours = false);

// A track's length in whole seconds as lists show it: "--:--" when it is
// absent or not positive.
QString formatTrackDuration(std::optional<qint64> seconds, bool showHours = false);

} // namespace tarlo
