/*
 * Brings up the playback handler in numbered attempts and hands the result to the controller that
 * owns it. begin admits one attempt at a time; runAttempt awaits the gate, the initializer and the
 * handler's readiness, then attaches the handler and publishes ready. currentAttempt_ decides
 * whether a late result still counts: stopping takes a new number, so the older attempt disposes
 * of what it built. A time limit publishes a failure without ending the attempt, and failures
 * other than timeouts schedule a retry. AudioHandlerStateController disposes of a handler when it
 * is replaced or detached, or when the controller itself is disposed.
 */
#include "features/player/data/audio_bootstrap.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/timeout_exception.h"
#include "common/uncaught_error_report.h"
#include "features/player/data/linux_tarlo_playback_handler.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/server/data/secure_credential_store.h"

#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

namespace {

template <typename E>
QString enumName(E value)
{
    // The enum must be registered with Qt's meta-object system. A value without a key gives an
    // empty name, so the texts below would end at the dot.
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}

QCoro::Task<void> disposeWithEngine(std::shared_ptr<TarloPlaybackHandler> handler)
{
    co_await disposeTarloPlaybackHandlerAsync(std::move(handler));
}

// Sorts a stored exception by rethrowing it and letting the catch clauses match its type. The
// result also steers the retry: onAttemptFailed schedules none for timeout.
StartupFailure failureTypeOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TimeoutException&) {
        return StartupFailure::timeout;
    } catch (const CredentialReadException&) {
        return StartupFailure::credentials;
    } catch (const FileSystemException&) {
        return StartupFailure::storage;
    } catch (...) {
    }
    // The desktop has no platform channels whose errors would count apart.
    return StartupFailure::other;
}

} // namespace

QString audioBootstrapStatusText(AudioBootstrapStatus status)
{
    return QStringLiteral("AudioBootstrapStatus.") + enumName(status);
}

QString playbackUnavailableReasonText(PlaybackUnavailableReason reason)
{
    return QStringLiteral("PlaybackUnavailableReason.") + enumName(reason);
}

PlaybackUnavailableReason playbackUnavailableReasonFor(AudioBootstrapStatus status)
{
    switch (status) {
    case AudioBootstrapStatus::initializing:
        return PlaybackUnavailableReason::initializing;
    case AudioBootstrapStatus::failed:
        return PlaybackUnavailableReason::startupFailed;
    // Readiness has no reason of its own and shares the general one below.
    case AudioBootstrapStatus::ready:
        break;
    }
    return PlaybackUnavailableReason::unavailable;
}

// ---- attached handler ----

AudioHandlerStateController::AudioHandlerStateController(PlaybackHandlerDisposer dispose, QObject* parent)
    : StateCell(QStringLiteral("audioHandlerStateProvider"), parent)
    , dispose_(dispose ? std::move(dispose) : PlaybackHandlerDisposer(disposeWithEngine))
{
    // Disposal cannot await, so the handler is taken out of the member and its teardown runs
    // detached, owned by the task alone.
    onDispose([this] {
        if (std::shared_ptr<TarloPlaybackHandler> previous = std::exchange(handler_, {})) {
            launchDetached(dispose_(std::move(previous)), QStringLiteral("Playback handler disposal"));
        }
    });
}

AudioHandlerStateController::~AudioHandlerStateController()
{
    // Called here because the callback above uses handler_ and dispose_, which are already
    // destroyed when the base destructor runs.
    dispose();
}

QCoro::Task<void> AudioHandlerStateController::attach(std::shared_ptr<TarloPlaybackHandler> handler)
{
    // Attaching the handler already held must do nothing: going on would dispose of the very
    // object that stays attached.
    if (isDisposed() || handler == handler_) {
        co_return;
    }
    // The new handler is in place and announced before the old one is torn down, so listeners do
    // not wait for a slow disposal.
    std::shared_ptr<TarloPlaybackHandler> previous = std::exchange(handler_, std::move(handler));
    emit changed();
    if (previous) {
        // The copy keeps the disposer alive across the await even if this controller goes away
        // meanwhile.
        const PlaybackHandlerDisposer dispose = dispose_;
        co_await dispose(std::move(previous));
    }
}

QCoro::Task<void> AudioHandlerStateController::detach()
{
    // Emptying the member first means a second detach during the disposal finds nothing and
    // returns.
    std::shared_ptr<TarloPlaybackHandler> previous = std::exchange(handler_, {});
    if (!previous) {
        co_return;
    }
    if (!isDisposed()) {
        emit changed();
    }
    const PlaybackHandlerDisposer dispose = dispose_;
    co_await dispose(std::move(previous));
}

// ---- bootstrap ----

AudioBootstrapController::AudioBootstrapController(Inputs inputs, QObject* parent)
    : StateCell(QStringLiteral("audioBootstrapControllerProvider"), parent)
    , inputs_(std::move(inputs))
{
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    onDispose([this] {
        retryTimer_.reset();
        timeLimitTimer_.reset();
    });
}

AudioBootstrapController::~AudioBootstrapController()
{
    dispose();
}

void AudioBootstrapController::publish(AudioBootstrapState state)
{
    // Equal states are dropped, so listeners hear of real changes only.
    if (isDisposed() || state == state_) {
        return;
    }
    state_ = std::move(state);
    emit stateChanged();
    emit changed();
}

qint64 AudioBootstrapController::elapsedMs() const
{
    // Clamped because the clock may step back: a start at 10:00:05 read at 10:00:03 gives 0, not
    // -2000.
    return std::max<qint64>(0, attemptStartedAt_.msecsTo(inputs_.timers->now()));
}

void AudioBootstrapController::releaseInitCache()
{
    inputs_.options.releaseInitCache();
}

// Safe to repeat: it joins a running attempt and leaves a ready handler or a published failure
// alone.
void AudioBootstrapController::ensureStarted()
{
    if (isDisposed() || state_.isReadyWithHandler()) {
        return;
    }
    launchDetached(start(false), QStringLiteral("Audio bootstrap"));
}

QCoro::Task<void> AudioBootstrapController::restart()
{
    cancelRetry();
    co_await start(true);
}

QCoro::Task<void> AudioBootstrapController::start(bool force)
{
    const Completer<Unit> result = begin(force);
    co_await result.wait();
}

// Starts an attempt or joins the present one, and returns what the requester should wait on.
// Requests that need no work get an already completed result, so nobody hangs.
Completer<Unit> AudioBootstrapController::begin(bool force)
{
    if (isDisposed()) {
        return Completer<Unit>::completed(Unit{});
    }
    if (force) {
        // A forced request replaces the scheduled retry, even when it then only joins the attempt
        // in flight.
        cancelRetry();
    }
    if (inFlight_) {
        if (!started_) {
            // A stop came after that attempt began: start again once it ends.
            restartPending_ = true;
        }
        // Those who join wait for the attempt's real end; the time limit releases only the
        // requester that began it.
        return *inFlight_;
    }
    // Even a forced request keeps a ready handler. Replacing it takes stopPlaybackInitialization
    // first.
    if (state_.isReadyWithHandler()) {
        return Completer<Unit>::completed(Unit{});
    }
    // started_ tells a failed attempt from a deliberate stop: both publish failed, but after a
    // stop a plain request may begin again.
    if (started_ && !force && state_.status == AudioBootstrapStatus::failed) {
        // Plain requests do not retry a failure; the retry timer or an
        // explicit restart does.
        return Completer<Unit>::completed(Unit{});
    }
    // Two results for one attempt: caller completes at the time limit or the end, whichever is
    // first, while inFlight completes only at the end.
    Completer<Unit> caller;
    Completer<Unit> inFlight;
    const int attempt = ++attemptCounter_;
    currentAttempt_ = attempt;
    // Set before publish, so a listener that asks for a start from within the signal joins this
    // attempt and does not begin a second one.
    inFlight_ = inFlight;
    started_ = true;
    everStarted_ = true;
    publish(AudioBootstrapState{});
    attemptStartedAt_ = inputs_.timers->now();
    const Initializer initializer = inputs_.initializer;
    const Gate gate = inputs_.gate;
    // Stored before the attempt is launched, because an attempt that finishes without suspending
    // already clears this timer.
    timeLimitTimer_ = inputs_.timers->start(inputs_.timing.attemptTimeout, false,
                                            [this, attempt, caller] { onTimeLimit(attempt, caller); });
    launchDetached(runAttempt(attempt, caller, inFlight, initializer, gate), QStringLiteral("Audio bootstrap attempt"));
    return caller;
}

QCoro::Task<void> AudioBootstrapController::runAttempt(int attempt, Completer<Unit> caller, Completer<Unit> inFlight,
                                                       Initializer initializer, Gate gate)
{
    // The attempt can outlive the controller, so after a suspension members are touched only once
    // this token has been checked.
    const std::weak_ptr<void> live = liveToken();
    AudioHandlerStateController* handlers = inputs_.handlers;
    // Copied up front so that an unwanted handler can still be disposed of when the controller is
    // gone.
    const PlaybackHandlerDisposer dispose = handlers->disposer();
    const QString number = QString::number(attempt);
    AppLogger::info(QStringLiteral("Audio bootstrap start (attempt=%1).").arg(number));
    AppLogger::startupEvent(StartupEvent::bootstrapStart, {.attempt = attempt});

    std::exception_ptr failure;
    try {
        if (gate) {
            co_await gate();
        }
        std::shared_ptr<TarloPlaybackHandler> handler = co_await initializer();
        // C++ forbids co_await inside a catch block, so the error is carried out, the handler is
        // disposed of, and the error is then rethrown to the outer catch.
        std::exception_ptr notReady;
        try {
            co_await handler->ready();
        } catch (...) {
            notReady = std::current_exception();
        }
        if (notReady) {
            co_await dispose(std::move(handler));
            std::rethrow_exception(notReady);
        }
        // If attempt 4 is running and a stop comes, currentAttempt_ becomes 5; attempt 4 then
        // fails this test and its handler is never attached.
        if (live.expired() || currentAttempt_ != attempt) {
            AppLogger::info(QStringLiteral("Audio bootstrap discarded handler (attempt=%1).").arg(number));
            co_await dispose(std::move(handler));
        } else {
            co_await handlers->attach(handler);
            // attach may suspend while it disposes of an earlier handler, so a stop can arrive in
            // between and the test is repeated.
            if (!live.expired() && currentAttempt_ == attempt) {
                const qint64 elapsed = elapsedMs();
                publish(AudioBootstrapState{AudioBootstrapStatus::ready, handler, std::nullopt, elapsed});
                AppLogger::info(QStringLiteral("Audio bootstrap ready in %1ms (attempt=%2).").arg(elapsed).arg(number));
                AppLogger::startupEvent(StartupEvent::bootstrapReady, {.attempt = attempt, .elapsedMs = elapsed});
            } else if (!live.expired() && handlers->handler() == handler) {
                // Reached when the attempt was superseded during attach. The handler comparison
                // above keeps it from detaching one that belongs to somebody else.
                co_await handlers->detach();
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && !live.expired()) {
        onAttemptFailed(attempt, failure);
    }

    if (!live.expired()) {
        // A superseded attempt must leave the timer alone, since it may belong to a newer one.
        if (currentAttempt_ == attempt) {
            timeLimitTimer_.reset();
        }
        if (inFlight_ && *inFlight_ == inFlight) {
            inFlight_.reset();
        }
    }
    // inFlight_ is cleared before this, so a waiter that resumes and asks again can begin a new
    // attempt.
    inFlight.complete();
    caller.complete();
    // Checked anew because completing the results may have run code that destroyed the controller
    // or began an attempt.
    if (!live.expired() && restartPending_ && !inFlight_) {
        restartPending_ = false;
        launchDetached(start(true), QStringLiteral("Audio bootstrap"));
    }
}

void AudioBootstrapController::onAttemptFailed(int attempt, const std::exception_ptr& failure)
{
    // A failure after a stop is ignored; it would otherwise overwrite the stopped state and
    // schedule a retry.
    if (currentAttempt_ != attempt) {
        return;
    }
    releaseInitCache();
    AppLogger::error(QStringLiteral("Playback initialization failed."), errorText(failure), captureStackTrace());
    const StartupFailure type = failureTypeOf(failure);
    const bool timedOut = type == StartupFailure::timeout;
    const qint64 elapsed = elapsedMs();
    AppLogger::startupEvent(StartupEvent::bootstrapFailure,
                            {.attempt = attempt,
                             .elapsedMs = elapsed,
                             .failureType = type,
                             .outcome = timedOut ? StartupOutcome::timeout : StartupOutcome::failure});
    publish(AudioBootstrapState{AudioBootstrapStatus::failed, nullptr,
                                QStringLiteral("Playback initialization failed."), elapsed});
    // An attempt that passed the time limit and later fails with another error is still current,
    // so it does get a retry.
    if (!timedOut) {
        scheduleRetry();
    }
}

void AudioBootstrapController::onTimeLimit(int attempt, Completer<Unit> caller)
{
    if (isDisposed() || currentAttempt_ != attempt) {
        return;
    }
    const qint64 elapsed = elapsedMs();
    // The cast drops fractions: a limit of 2500 ms would be reported as 2s.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(inputs_.timing.attemptTimeout).count();
    publish(AudioBootstrapState{AudioBootstrapStatus::failed, nullptr,
                                QStringLiteral("Playback initialization timed out after %1s.").arg(seconds), elapsed});
    AppLogger::info(QStringLiteral("Audio bootstrap timeout (attempt=%1).").arg(attempt));
    AppLogger::startupEvent(StartupEvent::bootstrapTimeout, {.attempt = attempt, .elapsedMs = elapsed});
    // The attempt goes on: if it still succeeds while current, it turns ready.
    caller.complete();
}

void AudioBootstrapController::scheduleRetry()
{
    cancelRetry();
    const std::chrono::milliseconds delay = inputs_.timing.retryDelay;
    AppLogger::info(QStringLiteral("Audio bootstrap retry scheduled in %1ms.").arg(delay.count()));
    retryTimer_ = inputs_.timers->start(delay, false, [this] {
        // Must come before start(true): begin cancels the retry timer, which would destroy it
        // while its own handler runs. Moved out, the member is already empty by then.
        dropAfterThisTurn(retryTimer_);
        if (!isDisposed() && !state_.isReadyWithHandler()) {
            launchDetached(start(true), QStringLiteral("Audio bootstrap retry"));
        }
    });
}

void AudioBootstrapController::dropAfterThisTurn(std::unique_ptr<ScheduledTimer>& timer)
{
    // A timer handle is not destroyed from inside its own handler.
    if (timer) {
        // The empty lambda only owns the timer; the handle dies with the queued call, after the
        // current handler has returned.
        QMetaObject::invokeMethod(
            this, [held = std::shared_ptr<ScheduledTimer>(std::move(timer))] {}, Qt::QueuedConnection);
    }
}

void AudioBootstrapController::cancelRetry()
{
    retryTimer_.reset();
}

QCoro::Task<void> AudioBootstrapController::stopPlaybackInitialization()
{
    if (isDisposed()) {
        co_return;
    }
    const std::weak_ptr<void> live = liveToken();
    cancelRetry();
    // Taking a number that no attempt holds makes a running attempt outdated at once, before the
    // first await below.
    currentAttempt_ = ++attemptCounter_;
    timeLimitTimer_.reset();
    releaseInitCache();
    // The local pointer keeps the handler alive during stop. A failure there is only logged, so
    // the handler is still detached afterwards.
    if (std::shared_ptr<TarloPlaybackHandler> attached = state_.handler) {
        std::exception_ptr failure;
        try {
            co_await attached->stop();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            AppLogger::warning(QStringLiteral("Resetting attached playback during startup recovery failed: ")
                               + errorTextWithStackTrace(failure));
        }
    }
    if (live.expired()) {
        co_return;
    }
    co_await inputs_.handlers->detach();
    if (live.expired()) {
        co_return;
    }
    // inFlight_ is left for runAttempt to clear. A request that comes before then sees started_
    // false and sets restartPending_, which leads to a fresh attempt once the old one ends.
    started_ = false;
    restartPending_ = false;
    publish(AudioBootstrapState{AudioBootstrapStatus::failed, nullptr,
                                QStringLiteral("Playback initialization was stopped."), std::nullopt});
}

} // namespace tarlo
