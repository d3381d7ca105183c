/*
 * Replaces real time in playback tests with a counter that moves only through advance(). A timer
 * from createTimer() shares a Shot with the clock, and start() arms it with a due time on that
 * counter. The clock keeps only weak references, so the record of a destroyed timer can no longer
 * fire. Each step fires the due shots one by one and runs the event loop between them.
 */
#pragma once

#include "features/player/data/playback_clock.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tarlo::test {

// A clock that moves only when the test moves it.
class FakePlaybackClock : public PlaybackClock {
public:
    struct Shot {
        qint64 due = 0;
        std::function<void()> callback;
        bool active = false;
        // Breaks ties between equal due times: of two timers due at 100, the one started first
        // fires first.
        qint64 order = 0;
    };

    qint64 nowMs() const override { return now_; }
    std::unique_ptr<PlaybackTimer> createTimer() override;

    // Moves time on, firing every timer due on the way in order and letting
    // the event loop settle after each.
    void advance(std::chrono::milliseconds by)
    {
        // In steps of at most 50 ms, so that work waiting on real threads
        // (the database) keeps up with the clock.
        while (by.count() > 50) {
            advanceStep(std::chrono::milliseconds(50));
            by -= std::chrono::milliseconds(50);
        }
        advanceStep(by);
    }

    // The search starts over after each callback, so timers started by a callback count too. From
    // 0 with a step of 50, a 20 ms timer that restarts itself fires at 20 and 40 and stays armed
    // for 60.
    void advanceStep(std::chrono::milliseconds by)
    {
        const qint64 target = now_ + by.count();
        settle();
        while (true) {
            std::shared_ptr<Shot> next;
            for (const auto& weak : shots_) {
                auto shot = weak.lock();
                if (shot && shot->active && shot->due <= target
                    && (!next || shot->due < next->due || (shot->due == next->due && shot->order < next->order))) {
                    next = shot;
                }
            }
            if (!next) {
                break;
            }
            // The callback sees its own due time in nowMs(); the maximum keeps a due time already
            // past from turning the clock back.
            now_ = std::max(now_, next->due);
            // Cleared before the call, and the callback copied, because the callback may start
            // this same timer again, which replaces the stored function.
            next->active = false;
            auto callback = next->callback;
            callback();
            settle();
        }
        now_ = target;
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(100);
        }
    }

    std::vector<std::weak_ptr<Shot>> shots_;
    qint64 now_ = 0;
    qint64 order_ = 0;
};

class FakePlaybackTimer : public PlaybackTimer {
public:
    explicit FakePlaybackTimer(FakePlaybackClock* clock)
        : clock_(clock)
        , shot_(std::make_shared<FakePlaybackClock::Shot>())
    {
        clock_->shots_.push_back(shot_);
    }
    void start(std::chrono::milliseconds delay, std::function<void()> callback) override
    {
        shot_->due = clock_->now_ + delay.count();
        shot_->callback = std::move(callback);
        shot_->active = true;
        shot_->order = ++clock_->order_;
    }
    void cancel() override { shot_->active = false; }
    bool isActive() const override { return shot_->active; }

private:
    FakePlaybackClock* clock_;
    std::shared_ptr<FakePlaybackClock::Shot> shot_;
};

inline std::unique_ptr<PlaybackTimer> FakePlaybackClock::createTimer()
{
    return std::make_unique<FakePlaybackTimer>(this);
}

} // namespace tarlo::test
