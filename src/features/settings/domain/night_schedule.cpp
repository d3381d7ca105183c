/*
 * Answers whether a moment lies in the nightly window and when the window next opens or closes.
 * Edges are minutes since midnight, so the defaults 1320 and 420 mean 22:00 to 07:00.
 */
#include "features/settings/domain/night_schedule.h"

#include "utils/value_hash.h"

#include <QTimeZone>

namespace tarlo {

bool NightSchedule::isActiveAt(const QDateTime& time) const
{
    // Equal edges make an empty window, not a full day.
    if (!enabled || startMinutes == endMinutes) {
        return false;
    }
    const QTime clock = time.time();
    const int minute = clock.hour() * 60 + clock.minute();
    if (endMinutes > startMinutes) {
        return minute >= startMinutes && minute < endMinutes;
    }
    // The window crosses midnight, so either side is enough: with the defaults 23:30 (1410) and
    // 06:59 (419) are inside, 07:00 (420) is not.
    return minute >= startMinutes || minute < endMinutes;
}

namespace {

// Day numbers past the month's end roll into the next month, as calendar
// arithmetic does; the time keeps now's kind (local or UTC).
QDateTime onDay(const QDateTime& now, int day, int edgeMinutes)
{
    const QDate first(now.date().year(), now.date().month(), 1);
    // Counting from the first of the month lets day 32 of January become 1 February.
    const QDate date = first.addDays(day - 1);
    const QTime time(edgeMinutes / 60, edgeMinutes % 60);
    // An offset or a named zone has to be passed along, as the time spec alone does not say which
    // one it is.
    switch (now.timeSpec()) {
    case Qt::OffsetFromUTC:
        return QDateTime(date, time, Qt::OffsetFromUTC, now.offsetFromUtc());
    case Qt::TimeZone:
        return QDateTime(date, time, now.timeZone());
    default:
        return QDateTime(date, time, now.timeSpec());
    }
}

QDateTime nextOccurrence(const QDateTime& now, int edgeMinutes)
{
    const int today = now.date().day();
    const QDateTime candidate = onDay(now, today, edgeMinutes);
    // The strict comparison moves an edge equal to now to tomorrow, so a caller waiting for the
    // result does not get the current moment back.
    return candidate > now ? candidate : onDay(now, today + 1, edgeMinutes);
}

} // namespace

QDateTime NightSchedule::nextTransition(const QDateTime& now) const
{
    // The enabled flag is not consulted. With the defaults at 23:00, the next start is tomorrow
    // 22:00 and the next end tomorrow 07:00, so the end is returned.
    const QDateTime start = nextOccurrence(now, startMinutes);
    const QDateTime end = nextOccurrence(now, endMinutes);
    return end < start ? end : start;
}

std::size_t NightSchedule::hash() const
{
    return combinedHash(enabled, startMinutes, endMinutes);
}

} // namespace tarlo
