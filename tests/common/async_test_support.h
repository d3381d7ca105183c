#pragma once

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace tarlo::test {

// Counts event-loop timer ticks while alive: a non-zero count after an await
// shows the loop kept running instead of being blocked.
class LoopHeartbeat {
public:
    LoopHeartbeat()
    {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { ++ticks_; });
        timer_.start();
    }
    int ticks() const { return ticks_; }

private:
    QTimer timer_;
    int ticks_ = 0;
};

} // namespace tarlo::test
