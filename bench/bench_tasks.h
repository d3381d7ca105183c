#pragma once

// Runs a task to its end on a local event loop, for benchmarks that time
// database work from plain code.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace tarlo::bench {

// One turn of the event loop as the application's own loop takes it: a bare
// processEvents() leaves deleteLater() undone, so the delegates a list drops
// would pile up and slow every later frame.
inline void turnEventLoop(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents, int maxMs = -1)
{
    if (maxMs < 0) {
        QCoreApplication::processEvents(flags);
    } else {
        QCoreApplication::processEvents(flags, maxMs);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

template <typename T>
T wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<T> value;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) {
        loop.exec();
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*value);
}

inline void wait(QCoro::Task<void> task)
{
    auto unit = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    wait(unit(std::move(task)));
}

// The longest gap between ticks of a 1 ms timer while it runs, the gap still
// open at the reading included: the longest block of the event loop,
// overstated by at most the timer's period (which at 5 ms made an 11 ms
// block read as 16).
class LoopWatch {
public:
    LoopWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longestNs_ = std::max(longestNs_, since_.nsecsElapsed());
            since_.restart();
        });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(1);
        since_.start();
    }
    double longestMs() const { return double(std::max(longestNs_, since_.nsecsElapsed())) / 1e6; }

private:
    QTimer timer_;
    QElapsedTimer since_;
    qint64 longestNs_ = 0;
};

// Runs the task on the event loop; returns its value and the longest block
// of the loop meanwhile (LoopWatch).
template <typename T>
std::pair<T, double> waitMeasured(QCoro::Task<T> task)
{
    const LoopWatch watch;
    T value = wait(std::move(task));
    return {std::move(value), watch.longestMs()};
}

// The database file a benchmark opens, as the database's file resolver.
inline QCoro::Task<QString> fixedFile(QString path)
{
    co_return path;
}

} // namespace tarlo::bench
