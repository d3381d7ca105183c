/*
 * Keeps the latest wanted position and applies it through one callback once another permits it.
 * Callers of flush() that overlap share a single run through running_ and get its outcome, errors
 * included.
 */
#include "audio/mpv_backend/src/deferred_seek.h"

#include "common/lifetime_guard.h"

namespace tarlo {

DeferredSeek::DeferredSeek(Apply apply, CanApply canApply)
    : apply_(std::move(apply))
    , canApply_(std::move(canApply))
{
}

void DeferredSeek::set(Micros position)
{
    ++generation_;
    pending_ = position;
}

void DeferredSeek::replace(OptMicros position)
{
    ++generation_;
    if (!position || position->count() == 0) {
        pending_.reset();
    } else {
        pending_ = position;
    }
}

QCoro::Task<void> DeferredSeek::flush()
{
    if (running_) {
        auto running = *running_;
        co_await running.wait();
        co_return;
    }
    Completer<Unit> mine;
    running_ = mine;
    try {
        co_await run();
    } catch (const ContextGoneException&) {
        // The owner, and this object with it, is gone.
        mine.completeError(std::current_exception());
        throw;
    } catch (...) {
        if (running_ && *running_ == mine) {
            running_.reset();
        }
        mine.completeError(std::current_exception());
        throw;
    }
    if (running_ && *running_ == mine) {
        running_.reset();
    }
    mine.complete();
}

QCoro::Task<void> DeferredSeek::run()
{
    while (canApply_()) {
        if (!pending_) {
            break;
        }
        const Micros position = *pending_;
        const quint64 g = generation_;
        co_await apply_(position);
        // The position may have been replaced during the apply. With 10 s applied at generation 4,
        // a set() to 20 s makes it 5, so 20 s stays pending and the loop applies it next.
        if (generation_ == g) {
            pending_.reset();
        }
    }
}

} // namespace tarlo
