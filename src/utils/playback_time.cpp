/*
 * Turns durations into clock text, cutting part seconds off: 65,999 ms reads "1:05". Track lengths
 * are screened and capped first, then take the same path as playback times.
 */
#include "utils/playback_time.h"

#include <algorithm>

namespace tarlo {

QString formatPlaybackTime(std::chrono::milliseconds duration, bool showHours)
{
    const qint64 total = std::max<qint64>(0, duration.count()) / 1000;
    const qint64 seconds = total % 60;
    // Below an hour, or without showHours, minutes run on: 3725 seconds is "1:02:05" with hours
    // and "62:05" without.
    if (showHours && total >= 3600) {
        return QStringLiteral("%1:%2:%3")
            .arg(total / 3600)
            .arg((total % 3600) / 60, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(total / 60).arg(seconds, 2, 10, QLatin1Char('0'));
}

QString formatTrackDuration(std::optional<qint64> seconds, bool showHours)
{
    if (!seconds || *seconds <= 0) {
        return QStringLiteral("--:--");
    }
    // Lengths of days would overflow the milliseconds; no track is that long.
    const qint64 capped = std::min<qint64>(*seconds, qint64(1) << 40);
    return formatPlaybackTime(std::chrono::seconds(capped), showHours);
}

} // namespace tarlo
