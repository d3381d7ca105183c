/*
 * Queues waiting coroutines and grants them start slots. acquire() enqueues a waiter, pumps and
 * suspends; pump() alone hands out slots and logs the starts, and complete() resumes the coroutine
 * from the event loop. A finished task pumps again through release(); when only time stands in the
 * way, scheduleWake() sets a timer that does. The state has no lock, so all calls must come from
 * one thread with a running event loop.
 */
#include "api/request_limiter.h"

#include <algorithm>

namespace tarlo {

RequestLimiter::RequestLimiter()
    : RequestLimiter(Options{})
{
}

RequestLimiter::RequestLimiter(Options options)
    : options_(options)
    , context_(std::make_unique<QObject>())
{
    clock_.start();
}

RequestLimiter::~RequestLimiter() = default;

RequestLimiter::Duration RequestLimiter::now() const
{
    return Duration(clock_.nsecsElapsed());
}

// Only queues the waiter. The caller must pump afterwards, which also settles a token that was
// already cancelled.
std::shared_ptr<detail::LimiterWaiter> RequestLimiter::enqueue(bool background,
                                                               const std::optional<CancellationToken>& token)
{
    auto waiter = std::make_shared<detail::LimiterWaiter>();
    waiter->token = token;
    (background ? background_ : foreground_).push_back(waiter);
    if (token) {
        token->onCancelled(context_.get(), [this] {
            QMetaObject::invokeMethod(context_.get(), [this] { pump(); }, Qt::QueuedConnection);
        });
    }
    return waiter;
}

void RequestLimiter::complete(const std::shared_ptr<detail::LimiterWaiter>& waiter, std::optional<Duration> grant)
{
    waiter->completed = true;
    waiter->grant = grant;
    // The continuation runs later, so a pump never runs a task itself.
    QMetaObject::invokeMethod(
        context_.get(),
        [waiter] {
            // The handle is empty if the waiter completed before the coroutine could suspend;
            // await_ready() then lets it run straight on, and nothing is left to resume.
            if (auto handle = std::exchange(waiter->handle, {})) {
                handle.resume();
            }
        },
        Qt::QueuedConnection);
}

// Undoes a grant whose task never started, so a cancelled request uses up no window quota. Equal
// time stamps are interchangeable, and a start that has aged out of the log is simply not found.
void RequestLimiter::giveBack(Duration grant, bool background)
{
    if (auto it = std::find(startLog_.begin(), startLog_.end(), grant); it != startLog_.end()) {
        startLog_.erase(it);
    }
    if (background) {
        if (auto it = std::find(backgroundStartLog_.begin(), backgroundStartLog_.end(), grant);
            it != backgroundStartLog_.end()) {
            backgroundStartLog_.erase(it);
        }
    }
    release();
}

void RequestLimiter::release()
{
    inFlight_ -= 1;
    pump();
}

void RequestLimiter::pauseFor(std::chrono::milliseconds duration)
{
    const Duration until = now() + duration;
    if (until > blockedUntil_) {
        blockedUntil_ = until;
    }
}

void RequestLimiter::pump()
{
    for (;;) {
        if (foreground_.empty() && background_.empty()) {
            return;
        }
        // Cancelled waiters are swept before the limit checks, so they complete even while the
        // slots are full or a pause runs.
        for (auto* queue : {&foreground_, &background_}) {
            for (auto it = queue->begin(); it != queue->end();) {
                if ((*it)->token && (*it)->token->isCancelled()) {
                    complete(*it, std::nullopt);
                    it = queue->erase(it);
                } else {
                    ++it;
                }
            }
        }
        if ((foreground_.empty() && background_.empty()) || inFlight_ >= options_.maxInFlight) {
            return;
        }
        const Duration current = now();
        if (current < blockedUntil_) {
            scheduleWake(blockedUntil_ - current);
            return;
        }
        while (!startLog_.empty() && current - startLog_.front() >= kWindow) {
            startLog_.pop_front();
        }
        while (!backgroundStartLog_.empty() && current - backgroundStartLog_.front() >= kWindow) {
            backgroundStartLog_.pop_front();
        }
        // With a limit of 5 and starts at 0, 100, 200, 300 and 400 ms, a pump at 450 ms wakes
        // again after 0 + 1000 - 450 = 550 ms.
        if (static_cast<int>(startLog_.size()) >= options_.maxPerWindow) {
            scheduleWake(startLog_.front() + kWindow - current);
            return;
        }
        std::shared_ptr<detail::LimiterWaiter> next;
        if (foreground_.empty()) {
            if (static_cast<int>(backgroundStartLog_.size()) >= options_.maxBackgroundPerWindow) {
                scheduleWake(backgroundStartLog_.front() + kWindow - current);
                return;
            }
            next = background_.front();
            background_.pop_front();
            backgroundStartLog_.push_back(current);
        } else {
            next = foreground_.front();
            foreground_.pop_front();
        }
        inFlight_ += 1;
        startLog_.push_back(current);
        complete(next, current);
    }
}

void RequestLimiter::scheduleWake(Duration delay)
{
    using std::chrono::milliseconds;
    milliseconds rounded{0};
    if (delay > Duration::zero()) {
        rounded = std::chrono::ceil<milliseconds>(delay);
    }
    const Duration at = now() + rounded;
    // An earlier wake is enough, since its pump() works out the next delay afresh.
    if (scheduledWake_ && at >= *scheduledWake_) {
        return;
    }
    scheduledWake_ = at;
    QTimer::singleShot(rounded, context_.get(), [this, at] {
        // A timer overtaken by an earlier wake still fires, but must leave the newer mark alone.
        // The mark is cleared before pump(), or the stale time would make a later wake look
        // unneeded.
        if (scheduledWake_ == at) {
            scheduledWake_.reset();
        }
        pump();
    });
}

} // namespace tarlo
