#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace tarlo::test {

// Timers that end when the test says so, or when their token is cancelled:
// hand wait() to the code under test in place of a real delay.
class ManualTimers {
public:
    QCoro::Task<bool> wait(std::chrono::milliseconds delay, CancellationToken token)
    {
        Completer<bool> done;
        auto cancelled = std::make_shared<bool>(false);
        timers_.append(Timer{delay, done, cancelled});
        token.onCancelled(&context_, [done, cancelled] {
            if (!done.isCompleted()) {
                *cancelled = true;
                done.complete(false);
            }
        });
        co_return co_await done.wait();
    }

    // Timers of that length asked for so far.
    int requested(std::chrono::milliseconds delay) const
    {
        int n = 0;
        for (const Timer& t : timers_) {
            n += t.delay == delay ? 1 : 0;
        }
        return n;
    }
    int cancelled() const
    {
        int n = 0;
        for (const Timer& t : timers_) {
            n += *t.cancelled ? 1 : 0;
        }
        return n;
    }
    // Ends the oldest running timer of that length; false when none runs.
    bool fire(std::chrono::milliseconds delay)
    {
        for (const Timer& t : timers_) {
            if (t.delay == delay && !t.done.isCompleted()) {
                t.done.complete(true);
                return true;
            }
        }
        return false;
    }

private:
    struct Timer {
        std::chrono::milliseconds delay;
        Completer<bool> done;
        std::shared_ptr<bool> cancelled;
    };
    QObject context_;
    QList<Timer> timers_;
};

} // namespace tarlo::test
