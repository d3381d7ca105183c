/*
 * Merges the audio setting requests of one event loop turn and hands the result to a single
 * callback. request() stores its values and, as the first of the turn, creates the shared
 * completer and schedules runFlush() with a zero timer; the callers then wait on that completer.
 * runFlush() empties the stored state before it applies, so a request made during an application
 * opens the next batch.
 */
#pragma once

#include "common/completer.h"
#include "common/lifetime_guard.h"

#include <functional>
#include <optional>

#include <QTimer>

namespace tarlo {

// Coalesces rate, pitch and equalizer requests made in one turn of the event
// loop into one application with the latest values; every request of the
// turn shares its outcome.
template <typename Configuration>
class AudioRequestBatch {
public:
    using Apply = std::function<QCoro::Task<void>(std::optional<double> rate, std::optional<double> pitch,
                                                  std::optional<Configuration> equalizer)>;

    AudioRequestBatch(QObject* context, Apply apply)
        : context_(context)
        , apply_(std::move(apply))
    {
    }

    // Requests still waiting for their turn end with their owner.
    ~AudioRequestBatch()
    {
        if (flush_) {
            flush_->completeError(std::make_exception_ptr(ContextGoneException()));
        }
    }

    QCoro::Task<void> request(std::optional<Configuration> equalizer, std::optional<double> pitch,
                              std::optional<double> rate)
    {
        // An absent value keeps what an earlier request of the turn stored: a rate of 1.5 followed
        // by a pitch of 1.2 applies both.
        if (equalizer) {
            equalizer_ = std::move(equalizer);
        }
        if (pitch) {
            pitch_ = pitch;
        }
        if (rate) {
            rate_ = rate;
        }
        if (!flush_) {
            flush_ = Completer<Unit>();
            QTimer::singleShot(0, context_, [this] { runFlush(); });
        }
        // The wait needs its own copy, because runFlush() resets the member before the outcome is
        // known.
        auto flush = *flush_;
        co_await flush.wait();
    }

private:
    void runFlush()
    {
        auto flush = *flush_;
        flush_.reset();
        auto rate = std::exchange(rate_, std::nullopt);
        auto pitch = std::exchange(pitch_, std::nullopt);
        auto equalizer = std::exchange(equalizer_, std::nullopt);
        // The completer and the task are parameters, so they live in the coroutine frame after the
        // temporary lambda is gone.
        [](Completer<Unit> out, QCoro::Task<void> task) -> QCoro::Task<void> {
            try {
                co_await std::move(task);
                out.complete();
            } catch (...) {
                out.completeError(std::current_exception());
            }
        }(flush, apply_(rate, pitch, std::move(equalizer)));
    }

    QObject* context_;
    Apply apply_;
    std::optional<double> rate_;
    std::optional<double> pitch_;
    std::optional<Configuration> equalizer_;
    std::optional<Completer<Unit>> flush_;
};

} // namespace tarlo
