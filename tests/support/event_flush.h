#pragma once

#include "support/task_runner.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace tarlo::test {

// Runs the event loop until every event posted before the call has been
// delivered: a marker posted last arrives after them. For "nothing came of
// it" checks, in place of a pause.
inline bool flushPostedEvents(std::chrono::milliseconds cap = std::chrono::seconds(10))
{
    bool delivered = false;
    QObject marker;
    QMetaObject::invokeMethod(&marker, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    return waitUntil([&] { return delivered; }, cap);
}

// Waits for a timer started now that outlasts `interval` (with the slack a
// coarse timer may take): every timer started earlier with at most that
// interval has fired by then. For "the debounce passed and nothing came".
inline bool waitPastTimersOf(std::chrono::milliseconds interval,
                             std::chrono::milliseconds cap = std::chrono::seconds(30))
{
    bool fired = false;
    QTimer later;
    later.setSingleShot(true);
    later.setTimerType(Qt::PreciseTimer);
    QObject::connect(&later, &QTimer::timeout, [&fired] { fired = true; });
    later.start(interval + interval / 10 + std::chrono::milliseconds(1));
    return waitUntil([&] { return fired; }, cap);
}

} // namespace tarlo::test
