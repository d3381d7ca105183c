/*
 * Runs queued coroutine actions one at a time, lets newer work cancel older work, and builds the
 * ordered running of queue edits on top of that. Submitting work starts a detached drain loop if
 * none is active, and the loop takes work from the front until the queue is empty. Cancelling is
 * cooperative: it completes the caller's future at once, while a running action keeps the lane
 * until it returns. An edit that must wait ends its turn and is enqueued again. The lane state has
 * no locks, so calls have to come from one thread.
 */
#include "features/player/data/tarlo_playback_lanes.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/uncaught_error_report.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QMetaEnum>

namespace tarlo {

// Gives the enumerator as spelled in the enum, such as "edit", so renaming one changes the
// diagnostics text. A value outside the enum gives a null string.
QString laneWorkKindName(TarloLaneWorkKind kind)
{
    return QString::fromLatin1(QMetaEnum::fromType<TarloLaneWorkKind>().valueToKey(int(kind)));
}

// The token is set before the completer, so code woken by the completion already finds the work
// cancelled. The check allows for work that has finished or was cancelled before.
void TarloSupersedingLane::Work::cancel()
{
    token.cancel();
    if (!completer.isCompleted()) {
        completer.complete();
    }
}

TarloSupersedingLane::TarloSupersedingLane(Clock clock)
    : clock_(std::move(clock))
{
}

TarloSupersedingLane::~TarloSupersedingLane() { *alive_ = false; }

qint64 TarloSupersedingLane::now() const
{
    if (clock_) {
        return clock_();
    }
    // Lanes without a clock share this timer, which starts at first use; only differences between
    // two readings mean anything.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

LaneFuture TarloSupersedingLane::enqueueEdit(LaneAction action)
{
    // Cancelling does not free the lane: the idle work stays current until its action returns, and
    // the edit waits for that.
    if (current_ && current_->kind == TarloLaneWorkKind::idle) {
        current_->cancel();
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if ((*it)->kind == TarloLaneWorkKind::idle) {
            (*it)->cancel();
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
    return submit(TarloLaneWorkKind::edit, std::move(action));
}

// Edits survive because they change the queue and must not be lost to a skip. With a fill running
// and edit, fill, navigate waiting, only the edit is left, and it runs before the navigation
// enqueued next.
void TarloSupersedingLane::cancelForNavigate()
{
    if (current_ && current_->kind != TarloLaneWorkKind::edit) {
        current_->cancel();
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if ((*it)->kind != TarloLaneWorkKind::edit) {
            (*it)->cancel();
            it = waiting_.erase(it);
        } else {
            ++it;
        }
    }
}

LaneFuture TarloSupersedingLane::enqueueNavigate(LaneAction action)
{
    cancelForNavigate();
    return submit(TarloLaneWorkKind::navigate, std::move(action));
}

LaneFuture TarloSupersedingLane::enqueueNavigation(LaneAction action)
{
    cancelAll();
    return submit(TarloLaneWorkKind::supersede, std::move(action));
}

LaneFuture TarloSupersedingLane::enqueueFill(LaneAction action)
{
    return submit(TarloLaneWorkKind::fill, std::move(action));
}

// Refuses while anything runs or waits, including cancelled work that has not returned yet; the
// action is then dropped, not queued.
std::optional<LaneFuture> TarloSupersedingLane::tryEnqueueIdle(LaneAction action)
{
    if (!isIdle()) {
        return std::nullopt;
    }
    return submit(TarloLaneWorkKind::idle, std::move(action));
}

void TarloSupersedingLane::cancelAll()
{
    if (current_) {
        current_->cancel();
    }
    // The list is moved out first, so work enqueued in response to a cancellation lands in the
    // emptied queue and is not cancelled with the old.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& work : waiting) {
        work->cancel();
    }
}

Completer<Unit> TarloSupersedingLane::whenDrained()
{
    if (!draining_) {
        Completer<Unit> done;
        done.complete();
        return done;
    }
    // Callers waiting during the same drain share one completer. Work added meanwhile postpones
    // it, since it completes only when the loop finds the queue empty.
    if (!drained_) {
        drained_.emplace();
    }
    return *drained_;
}

// Leaves out the running work: with an edit running and a fill waiting, the count is 1.
int TarloSupersedingLane::pendingMutationCount() const
{
    int n = 0;
    for (const auto& work : waiting_) {
        if (work->kind != TarloLaneWorkKind::idle) {
            ++n;
        }
    }
    return n;
}

std::optional<TarloLaneWorkKind> TarloSupersedingLane::currentKind() const
{
    if (!current_) {
        return std::nullopt;
    }
    return current_->kind;
}

QVariantMap TarloSupersedingLane::diagnostics() const
{
    QStringList waiting;
    for (const auto& work : waiting_) {
        waiting << laneWorkKindName(work->kind);
    }
    QVariantMap map;
    map.insert(QStringLiteral("active"), current_ ? QVariant(laneWorkKindName(current_->kind)) : QVariant());
    map.insert(QStringLiteral("activeForMs"),
               currentStartedAt_ ? QVariant(now() - *currentStartedAt_) : QVariant());
    map.insert(QStringLiteral("waiting"), waiting);
    return map;
}

LaneFuture TarloSupersedingLane::submit(TarloLaneWorkKind kind, LaneAction action)
{
    auto work = std::make_shared<Work>();
    work->action = std::move(action);
    work->kind = kind;
    waiting_.push_back(work);
    if (!draining_) {
        // Set before the loop starts, because the first action may submit more work before it
        // suspends; that nested call must only append and not start a second loop.
        draining_ = true;
        // Starts at once: the first action runs to its first suspension
        // before this call returns.
        launchDetached(drain(), QStringLiteral("Queue lane drain"));
    }
    // May already be completed if the action ran through without suspending.
    return work->completer;
}

QCoro::Task<void> TarloSupersedingLane::drain()
{
    // This copy of the flag outlives the lane, so it can still be read after an await during which
    // the lane was destroyed.
    auto alive = alive_;
    while (!waiting_.empty()) {
        auto work = waiting_.front();
        waiting_.pop_front();
        current_ = work;
        currentStartedAt_ = now();
        if (!work->token.isCancelled()) {
            try {
                co_await work->action(work->token);
                // cancel() may have completed it while the action was still running.
                if (!work->completer.isCompleted()) {
                    work->completer.complete();
                }
            } catch (const OperationCancelledException&) {
                // Cancellation counts as a normal end here, so a caller that must tell it from
                // success has to look at the token, as runQueueEdit does.
                if (!work->completer.isCompleted()) {
                    work->completer.complete();
                }
            } catch (...) {
                // A failure reaches only this work's caller, and the loop goes on with the next
                // work. If the work was cancelled earlier, its caller has been answered and the
                // error is dropped.
                if (!work->completer.isCompleted()) {
                    work->completer.completeError(std::current_exception());
                }
            }
        }
        if (!*alive) {
            co_return;
        }
        current_.reset();
        currentStartedAt_.reset();
    }
    // Cleared before anyone is told, so work submitted by a woken waiter or the listener starts a
    // new loop.
    draining_ = false;
    // Emptied before completing, so a waiter that asks again gets a new completer; the local one
    // also stays valid if the lane is destroyed meanwhile.
    if (auto drained = std::exchange(drained_, std::nullopt)) {
        drained->complete();
        if (!*alive) {
            co_return;
        }
    }
    if (onDrained_) {
        try {
            onDrained_();
        } catch (...) {
            AppLogger::warning(QStringLiteral("Queue lane drain listener failed. ")
                               + errorTextWithStackTrace(std::current_exception()));
        }
    }
}

// ---------------------------------------------------------------- the engine's lanes

PlaybackLanes::PlaybackLanes(Deps deps)
    : deps_(std::move(deps))
    , main_(deps_.clock)
    , seek_(deps_.clock)
{
}

// Enqueues the action and repeats while its turn ends in a deferral. Say edit 1 meets a load that
// is placing songs: it notes its id and goes to the back. Edit 2, next in line, sees the smaller
// id and defers too, so 1 still runs before 2. Failures of the action reach the caller, and
// cancellation is thrown as OperationCancelledException.
QCoro::Task<void> PlaybackLanes::runQueueEdit(LaneAction action, bool prepareSources)
{
    // A running crossfade is left alone: edits keep the decks in step, and
    // the edits that must end a transition cancel it themselves.
    const int id = ++editCounter_;
    // Shared rather than captured by reference, because a cancelled work's future completes at
    // once: this coroutine may be gone while the lane still runs the lambda.
    auto heldBack = std::make_shared<bool>(false);
    auto retry = std::make_shared<bool>(false);
    auto ranWith = std::make_shared<std::optional<OperationToken>>();
    const QPointer<PlaybackLanes> self(this);
    while (true) {
        *retry = false;
        auto future = main_.enqueueEdit([this, id, heldBack, retry, ranWith, action,
                                         prepareSources](OperationToken token) -> QCoro::Task<void> {
            co_await deps_.awaitReady();
            if (prepareSources && deps_.restoredQueuePending()) {
                // Already on the main lane: loaded here with this edit's token.
                co_await deps_.prepareRestoredQueue(token);
            }
            // Cancellation may have come during the awaits above. Returning here leaves ranWith
            // empty, which the caller's side reads as cancelled.
            if (token.isCancelled()) {
                co_return;
            }
            const bool olderWaiting = std::any_of(deferredEditIds_.begin(), deferredEditIds_.end(),
                                                  [id](int other) { return other < id; });
            const bool loadPlacing = !*heldBack && deps_.loadPlacing();
            if (olderWaiting || loadPlacing) {
                // The single wait for a load is used up only when the load alone holds the edit
                // back; being behind an older edit does not count.
                if (loadPlacing && !olderWaiting) {
                    *heldBack = true;
                }
                deferredEditIds_.insert(id);
                *retry = true;
                co_return;
            }
            *ranWith = token;
            deps_.resetIndexEventRecord();
            std::exception_ptr failure;
            try {
                co_await action(token);
            } catch (...) {
                // Kept until the index record is reset again, so that the reset also happens when
                // the action fails.
                failure = std::current_exception();
            }
            deps_.resetIndexEventRecord();
            if (failure) {
                std::rethrow_exception(failure);
            }
        });
        try {
            co_await future.wait();
        } catch (...) {
            // The object may be gone after the wait, so its members are touched only if it still
            // exists.
            if (self) {
                deferredEditIds_.remove(id);
            }
            throw;
        }
        if (!self) {
            throw OperationCancelledException();
        }
        if (*retry) {
            continue;
        }
        // Removed only now, after the action ended; until then younger edits keep deferring to
        // this id.
        deferredEditIds_.remove(id);
        // The future completes normally on cancellation too. An empty token means the action never
        // began, a cancelled one that it was overtaken while running.
        if (!*ranWith || (*ranWith)->isCancelled()) {
            throw OperationCancelledException();
        }
        co_return;
    }
}

} // namespace tarlo
