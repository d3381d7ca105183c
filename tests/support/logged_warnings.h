#pragma once

#include "common/app_logger.h"

#include <QString>
#include <QStringList>

namespace tarlo::test {

// The newest warning line's number, or -1 while none was logged: numbers
// start at 0, so a first line logged after the mark still counts as later.
inline qint64 lastWarningMark()
{
    const QList<LogEntry> entries = AppLogger::warningEntries();
    return entries.isEmpty() ? -1 : entries.last().seq;
}

// The warnings logged after `mark` that begin with `prefix`.
inline QStringList warningsAfter(qint64 mark, const QString& prefix)
{
    QStringList found;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > mark && entry.text.startsWith(prefix)) {
            found << entry.text;
        }
    }
    return found;
}

// The newest info line's number, or -1 while none was logged.
inline qint64 lastInfoMark()
{
    const QList<LogEntry> entries = AppLogger::infoEntries();
    return entries.isEmpty() ? -1 : entries.last().seq;
}

// The info lines logged after `mark` that begin with `prefix`, oldest first.
inline QStringList infosAfter(qint64 mark, const QString& prefix)
{
    QStringList found;
    for (const LogEntry& entry : AppLogger::infoEntries()) {
        if (entry.seq > mark && entry.text.startsWith(prefix)) {
            found << entry.text;
        }
    }
    return found;
}

} // namespace tarlo::test
