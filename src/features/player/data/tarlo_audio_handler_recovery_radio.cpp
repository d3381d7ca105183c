// Reconnecting a station whose stream stalled or broke, within a time
// budget that counts only while the device is online; and the network wait
// that retries a stream or a station with a growing delay.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler_radio.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"

namespace tarlo {

namespace {
// Notices when a station has stopped advancing and tries to bring it back until it plays or its
// outage budget is spent. pendingRadioRecovery_ describes the outage from the start of a recovery
// until a reconnect succeeds or the station is abandoned. An attempt asks for the network state,
// then reconnects on the main lane, and settleRadioAttempt either arms another delayed retry or
// gives up. The transport generation and station stored with the outage show whether an attempt
// still matters after a wait, while radioAttemptRunning_ keeps attempts from overlapping. The
// retry timer also serves song recovery, which has its own pending state.
QString text(const char* s) { return QString::fromUtf8(s); }

// Both id and address must match. The same station with a new stream address counts as another
// one, so outage times and stall watches do not carry over to it.
bool sameStation(const RadioStationMetadata& a, const RadioStationMetadata& b)
{
    return a.stationId == b.stationId && a.streamUrl == b.streamUrl;
}

void radioRecoveryEvent(StartupOutcome outcome)
{
    AppLogger::startupEvent(StartupEvent::radioRecovery, {.outcome = outcome});
}

// A stream counts as stalled if position and buffer end are both the same after 12 seconds.
constexpr qint64 kRadioStallMs = 12'000;
} // namespace

// ---------------------------------------------------------------- stall check

void PlaybackRecovery::checkRadioProgress()
{
    PlaybackDeck* deck = deps_.mainDeck();
    const ProcessingState state = deck->processingState();
    const auto& station = deps_.station();
    // In these states no progress is expected, or a recovery is already dealing with the station,
    // so a watch left over from before is dropped.
    if (deps_.isLoading() || !deck->playing() || radioAttemptRunning_ || pendingRadioRecovery_
        || state == ProcessingState::idle || state == ProcessingState::completed || !station) {
        cancelStallTimers();
        return;
    }
    const Micros position = deck->position();
    const Micros buffered = deck->bufferedPosition().value_or(Micros(0));
    // A watch on the same values is left running. Restarting it on each call would keep pushing
    // the 12 seconds ahead, and a frozen stream would never be reported.
    if (stallWatching(station->streamUrl, position, buffered)) {
        return;
    }
    cancelStallTimers();
    // Copied because the station may be changed or cleared before the timer fires; the callback
    // compares the copy with the station of that moment.
    const RadioStationMetadata watched = *station;
    const QPointer<PlaybackRecovery> self(this);
    watchStall(station->streamUrl, position, buffered, std::chrono::milliseconds(kRadioStallMs),
               [this, self, watched, position, buffered] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        forgetStallKey();
        const auto& now = deps_.station();
        if (!now || !sameStation(*now, watched)) {
            return;
        }
        PlaybackDeck* deck = deps_.mainDeck();
        // Movement in either value counts as life: a stream that only fills its buffer while the
        // position stands still gets a new watch, not a reconnect.
        if (deck->position() == position && deck->bufferedPosition().value_or(Micros(0)) == buffered) {
            beginRadioRecovery(text("station stream stalled"), true);
        } else {
            checkRadioProgress();
        }
    });
}

// ---------------------------------------------------------------- recovery

qint64 PlaybackRecovery::radioOutageStart(const RadioStationMetadata& station) const
{
    const qint64 now = deps_.clock->nowMs();
    // A recovery started again for the same station keeps its first start time, so repeated
    // failures cannot extend the budget.
    if (pendingRadioRecovery_ && sameStation(pendingRadioRecovery_->station, station)) {
        return pendingRadioRecovery_->outageStartMs;
    }
    // Soon after a recovery, the time already spent is charged again, but not the time the station
    // played. If an outage began at 100 s and ended at 130 s, a new break at 150 s gets the start
    // 120 s: 30 s are used up already, while the 20 good seconds are free.
    if (lastRadioRecovery_ && sameStation(lastRadioRecovery_->station, station)
        && now - lastRadioRecovery_->recoveredAtMs < deps_.timeouts.radioBudgetContinuity.count()) {
        // A station that keeps failing spends one budget.
        return now - (lastRadioRecovery_->recoveredAtMs - lastRadioRecovery_->outageStartMs);
    }
    return now;
}

// With onlyIfIdle set, as the stall timer does, a recovery under way is left alone. Without it the
// pending record is replaced, which lets a new failure take on the current transport generation.
void PlaybackRecovery::beginRadioRecovery(const QString& reason, bool onlyIfIdle)
{
    const auto& station = deps_.station();
    if (!station || (onlyIfIdle && (radioAttemptRunning_ || pendingRadioRecovery_))) {
        return;
    }
    // A station still starting fails its start instead: a reconnect would
    // cancel the start and retry for minutes a stream that never played.
    // A station the user stopped or paused is not reconnected behind the
    // user's back (the failed reconnect a stop cut off ends here too);
    // Play reconnects it.
    if (deps_.isLoading() || deps_.shouldPlay() == false) {
        AppLogger::debug(text("Radio recovery not started: ") + reason);
        return;
    }
    AppLogger::debug(text("Radio recovery: ") + reason);
    cancelStallTimers();
    // radioOutageStart is evaluated before the assignment and so still sees the old record, from
    // which it takes the start of the outage.
    pendingRadioRecovery_ = RadioRecovery{deps_.transportGeneration(), radioOutageStart(*station), *station};
    deps_.stopStationMetadata();
    radioRecoveryEvent(StartupOutcome::offline);
    deps_.publishSnapshot();
    // The timer is armed before the attempt is launched. If an older attempt is still running, the
    // new one returns at once and the timer is what brings the next try.
    scheduleNetworkRetry();
    launchDetached(attemptRadioRecovery(), text("Radio recovery attempt"));
}

// An attempt is outdated once the transport generation has moved on, the station is gone or
// different, or the player is disposed.
bool PlaybackRecovery::radioAttemptCurrent(const RadioRecovery& pending) const
{
    const auto& station = deps_.station();
    return !deps_.isDisposed() && deps_.transportGeneration() == pending.generation && station
        && sameStation(*station, pending.station);
}

QCoro::Task<bool> PlaybackRecovery::isNetworkConnected()
{
    std::optional<bool> answer;
    try {
        answer = co_await deps_.checkDeviceConnection();
    } catch (...) {
        // No answer: the reconciliation's view decides.
    }
    if (answer) {
        co_return *answer;
    }
    const auto reconciled = co_await deps_.reconcileNetwork();
    // An unknown state counts as connected. Counting it as offline would move the start of the
    // outage forward at each attempt, and the budget would never run out.
    co_return !reconciled || reconciled->connected.value_or(true);
}

void PlaybackRecovery::settleRadioAttempt()
{
    // Cleared before the early return, so that an outdated attempt does not block those that
    // follow.
    radioAttemptRunning_ = false;
    if (deps_.isDisposed() || !pendingRadioRecovery_ || !radioAttemptCurrent(*pendingRadioRecovery_)) {
        return;
    }
    if (deps_.clock->nowMs() - pendingRadioRecovery_->outageStartMs < deps_.timeouts.recoveryBudget.count()) {
        scheduleNetworkRetry();
    } else {
        launchDetached(abandonRadio(), text("Radio abandoned"));
    }
}

QCoro::Task<void> PlaybackRecovery::attemptRadioRecovery()
{
    if (!pendingRadioRecovery_ || radioAttemptRunning_ || deps_.isDisposed()) {
        co_return;
    }
    const QPointer<PlaybackRecovery> self(this);
    radioAttemptRunning_ = true;
    try {
        const bool connected = co_await isNetworkConnected();
        if (!self) {
            co_return;
        }
        if (pendingRadioRecovery_ && radioAttemptCurrent(*pendingRadioRecovery_)) {
            const qint64 now = deps_.clock->nowMs();
            // The start moves to the present, so time spent before an offline check is forgiven
            // too: with 20 s used up, the full budget is available again.
            if (!connected) {
                // The budget counts only while the device is online.
                pendingRadioRecovery_->outageStartMs = now;
                settleRadioAttempt();
                co_return;
            }
            if (now - pendingRadioRecovery_->outageStartMs >= deps_.timeouts.recoveryBudget.count()) {
                co_await abandonRadio();
                // abandonRadio has already cleared the pending recovery, so there is nothing left
                // to settle and only the flag is reset.
                if (self) {
                    radioAttemptRunning_ = false;
                }
                co_return;
            }
            auto reconnect = [this](OperationToken token) -> QCoro::Task<void> {
                return reconnectRadioStation(token);
            };
            auto work = deps_.mainLane.enqueueNavigation(reconnect);
            co_await work.wait();
            if (!self) {
                co_return;
            }
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        radioRecoveryEvent(StartupOutcome::failure);
        AppLogger::debug(text("Radio reconnect failed: ") + errorText(std::current_exception()));
    }
    // Reached after success, after a failure and when the recovery went out of date;
    // settleRadioAttempt tells these apart by the pending record.
    settleRadioAttempt();
}

QCoro::Task<void> PlaybackRecovery::reconnectRadioStation(OperationToken token)
{
    const QPointer<PlaybackRecovery> self(this);
    // Checked again because the user may have changed station or stopped while this work waited
    // for its turn on the lane.
    if (!pendingRadioRecovery_ || !radioAttemptCurrent(*pendingRadioRecovery_)) {
        co_return;
    }
    // A copy, since the member can be reset or replaced during the waits below. The lambda
    // compares against this copy and also demands the same main deck.
    const RadioRecovery pending = *pendingRadioRecovery_;
    const int generation = deps_.loadGeneration();
    PlaybackDeck* deck = deps_.mainDeck();
    auto current = [&] {
        return self && !token.isCancelled() && pendingRadioRecovery_ && radioAttemptCurrent(pending)
            && deps_.mainDeck() == deck;
    };
    std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
    co_await deps_.runPlayerOperation(std::move(stopDeck), generation, text("radio recovery stop"),
                                      deps_.timeouts.deckCommand);
    if (!current()) {
        co_return;
    }
    const PlaybackQueueItem item = InternetRadio::stationItem(*deps_.station());
    IndexedSourceList sources;
    sources << AudioSource::uri(QUrl(pending.station.streamUrl), std::nullopt, true, Micros(0), QVariant::fromValue(item));
    std::function<QCoro::Task<void>()> apply = [deck, sources] {
        return deck->setAudioSources(sources, 0, Micros(0), true);
    };
    co_await deps_.runPlayerOperation(std::move(apply), generation, text("radio recovery source"),
                                      deps_.timeouts.playerOperation);
    if (!current()) {
        co_return;
    }
    pendingRadioRecovery_.reset();
    // Remembers how long this outage lasted, so that radioOutageStart can go on charging the same
    // budget if the station breaks again shortly.
    lastRadioRecovery_ = LastRadioRecovery{deps_.clock->nowMs(), pending.outageStartMs, pending.station};
    resetNetworkRetries();
    deps_.showStationAgain();
    // The wish to play is an optional: only an explicit false keeps the station silent, an unset
    // value lets it play.
    if (deps_.shouldPlay() != false) {
        deps_.playDetached(text("Radio reconnect"));
    }
    radioRecoveryEvent(StartupOutcome::success);
    deps_.publishSnapshot();
}

// A caller with a token leaves the station deck directly under that token; without one, the step
// is queued on the main lane. The station and the pending recovery are cleared before the first
// wait, so attempts that wake up meanwhile find nothing to do.
QCoro::Task<void> PlaybackRecovery::abandonRadio(std::optional<OperationToken> token)
{
    deps_.stopTransport();
    radioRecoveryEvent(StartupOutcome::unavailable);
    deps_.forgetStation();
    pendingRadioRecovery_.reset();
    cancelNetworkRetry();
    deps_.stopStationMetadata();
    deps_.publishSnapshot();
    deps_.radioStreamFailed();
    if (token) {
        co_await deps_.leaveStationDeck(*token);
        co_return;
    }
    auto restore = [this](OperationToken laneToken) -> QCoro::Task<void> { return deps_.leaveStationDeck(laneToken); };
    auto work = deps_.mainLane.enqueueNavigation(restore);
    try {
        co_await work.wait();
    } catch (const OperationCancelledException&) {
    } catch (...) {
        AppLogger::warning(playbackWarning(text("Leaving radio mode failed: "), std::current_exception()));
    }
}

// ---------------------------------------------------------------- network wait

void PlaybackRecovery::scheduleNetworkRetry()
{
    if (deps_.isDisposed() || networkRetryArmed()) {
        return;
    }
    // The delay doubles with the count and then stays level: 3, 6, 12 and 24 seconds for counts 0
    // to 3, and 24 seconds for a count of 7.
    const int n = std::clamp(networkRetryCount_, 0, 3);
    std::chrono::milliseconds delay(3000LL << n);
    // With 10 s of budget left, a 24 s delay shrinks to 10 s. The attempt then finds the budget
    // spent and abandons the station on time; a budget already overdrawn gives a delay of zero.
    if (pendingRadioRecovery_) {
        // Radio retries end with its outage budget.
        const qint64 left =
            deps_.timeouts.recoveryBudget.count() - (deps_.clock->nowMs() - pendingRadioRecovery_->outageStartMs);
        delay = std::min(delay, std::chrono::milliseconds(std::max<qint64>(left, 0)));
    }
    const QPointer<PlaybackRecovery> self(this);
    armNetworkRetry(delay, [this, self] {
        if (!self) {
            return;
        }
        // Counted before the retries start, so a timer they arm again already uses the longer
        // delay.
        countNetworkRetry();
        if (!deps_.isDisposed()) {
            startRecoveryRetries();
        }
    });
}

void PlaybackRecovery::startRecoveryRetries()
{
    if (pendingRadioRecovery_) {
        launchDetached(attemptRadioRecovery(), text("Radio retry"));
    }
    if (pendingRecovery_) {
        launchDetached(deps_.restartCurrentSource(text("network recovered")), text("Network retry"));
    }
}

// Starts the retries at once instead of waiting for the timer, and does not raise the retry count.
void PlaybackRecovery::networkRestored()
{
    if (!deps_.isDisposed()) {
        startRecoveryRetries();
    }
}

} // namespace tarlo
