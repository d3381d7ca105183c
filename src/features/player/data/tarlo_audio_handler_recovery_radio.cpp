// Reconnecting a station whose stream stalled or broke, within a time
// budget that counts only while the device is online.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

bool sameStation(const RadioStationMetadata& a, const RadioStationMetadata& b)
{
    return a.stationId == b.stationId && a.streamUrl == b.streamUrl;
}

void radioRecoveryEvent(StartupOutcome outcome)
{
    AppLogger::startupEvent(StartupEvent::radioRecovery, {.outcome = outcome});
}

constexpr qint64 kRadioStallMs = 12'000;
} // namespace

void TarloAudioHandler::clearRadioStation()
{
    radio_.clearStation();
    recovery_.clearPendingRadioRecovery();
}

// ---------------------------------------------------------------- stall check

void TarloAudioHandler::checkRadioProgress()
{
    const ProcessingState state = player_->processingState();
    if (loading_.isLoading() || !player_->playing() || recovery_.radioAttemptRunning() || recovery_.pendingRadioRecovery()
        || state == ProcessingState::idle || state == ProcessingState::completed || !radio_.station()) {
        recovery_.cancelStallTimers();
        return;
    }
    const Micros position = player_->position();
    const Micros buffered = player_->bufferedPosition().value_or(Micros(0));
    if (recovery_.stallWatching(radio_.station()->streamUrl, position, buffered)) {
        return;
    }
    recovery_.cancelStallTimers();
    const RadioStationMetadata station = *radio_.station();
    const QPointer<TarloAudioHandler> self(this);
    recovery_.watchStall(radio_.station()->streamUrl, position, buffered, std::chrono::milliseconds(kRadioStallMs),
                         [this, self, station, position, buffered] {
        if (!self || disposed_) {
            return;
        }
        recovery_.forgetStallKey();
        if (!radio_.station() || !sameStation(*radio_.station(), station)) {
            return;
        }
        if (player_->position() == position && player_->bufferedPosition().value_or(Micros(0)) == buffered) {
            beginRadioRecovery(text("station stream stalled"), true);
        } else {
            checkRadioProgress();
        }
    });
}

// ---------------------------------------------------------------- recovery

qint64 TarloAudioHandler::radioOutageStart(const RadioStationMetadata& station) const
{
    const qint64 now = clock_->nowMs();
    if (recovery_.pendingRadioRecovery() && sameStation(recovery_.pendingRadioRecovery()->station, station)) {
        return recovery_.pendingRadioRecovery()->outageStartMs;
    }
    if (recovery_.lastRadioRecovery() && sameStation(recovery_.lastRadioRecovery()->station, station)
        && now - recovery_.lastRadioRecovery()->recoveredAtMs < timeouts_.radioBudgetContinuity.count()) {
        // A station that keeps failing spends one budget.
        return now - (recovery_.lastRadioRecovery()->recoveredAtMs - recovery_.lastRadioRecovery()->outageStartMs);
    }
    return now;
}

void TarloAudioHandler::beginRadioRecovery(const QString& reason, bool onlyIfIdle)
{
    if (!radio_.station() || (onlyIfIdle && (recovery_.radioAttemptRunning() || recovery_.pendingRadioRecovery()))) {
        return;
    }
    // A station still starting fails its start instead: a reconnect would
    // cancel the start and retry for minutes a stream that never played.
    // A station the user stopped or paused is not reconnected behind the
    // user's back (the failed reconnect a stop cut off ends here too);
    // Play reconnects it.
    if (loading_.isLoading() || shouldPlay_ == false) {
        AppLogger::debug(text("Radio recovery not started: ") + reason);
        return;
    }
    AppLogger::debug(text("Radio recovery: ") + reason);
    recovery_.cancelStallTimers();
    recovery_.setPendingRadioRecovery(RadioRecovery{transportGeneration_, radioOutageStart(*radio_.station()), *radio_.station()});
    radio_.stopMetadata();
    radioRecoveryEvent(StartupOutcome::offline);
    publishSnapshot();
    scheduleNetworkRetry();
    launchDetached(attemptRadioRecovery(), text("Radio recovery attempt"));
}

bool TarloAudioHandler::radioAttemptCurrent(const RadioRecovery& pending) const
{
    return !disposed_ && transportGeneration_ == pending.generation && radio_.station()
        && sameStation(*radio_.station(), pending.station);
}

QCoro::Task<bool> TarloAudioHandler::isNetworkConnected()
{
    std::optional<bool> answer;
    try {
        answer = co_await inputs_.checkDeviceConnection();
    } catch (...) {
        // No answer: the reconciliation's view decides.
    }
    if (answer) {
        co_return *answer;
    }
    const auto reconciled = co_await inputs_.reconcileNetwork();
    co_return !reconciled || reconciled->connected.value_or(true);
}

void TarloAudioHandler::settleRadioAttempt()
{
    recovery_.setRadioAttemptRunning(false);
    if (disposed_ || !recovery_.pendingRadioRecovery() || !radioAttemptCurrent(*recovery_.pendingRadioRecovery())) {
        return;
    }
    if (clock_->nowMs() - recovery_.pendingRadioRecovery()->outageStartMs < timeouts_.recoveryBudget.count()) {
        scheduleNetworkRetry();
    } else {
        launchDetached(abandonRadio(), text("Radio abandoned"));
    }
}

QCoro::Task<void> TarloAudioHandler::attemptRadioRecovery()
{
    if (!recovery_.pendingRadioRecovery() || recovery_.radioAttemptRunning() || disposed_) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    recovery_.setRadioAttemptRunning(true);
    try {
        const bool connected = co_await isNetworkConnected();
        if (!self) {
            co_return;
        }
        if (recovery_.pendingRadioRecovery() && radioAttemptCurrent(*recovery_.pendingRadioRecovery())) {
            const qint64 now = clock_->nowMs();
            if (!connected) {
                // The budget counts only while the device is online.
                recovery_.restartRadioOutage(now);
                settleRadioAttempt();
                co_return;
            }
            if (now - recovery_.pendingRadioRecovery()->outageStartMs >= timeouts_.recoveryBudget.count()) {
                co_await abandonRadio();
                if (self) {
                    recovery_.setRadioAttemptRunning(false);
                }
                co_return;
            }
            auto reconnect = [this](OperationToken token) -> QCoro::Task<void> {
                return reconnectRadioStation(token);
            };
            auto work = lanes_.main().enqueueNavigation(reconnect);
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
    settleRadioAttempt();
}

QCoro::Task<void> TarloAudioHandler::reconnectRadioStation(OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    if (!recovery_.pendingRadioRecovery() || !radioAttemptCurrent(*recovery_.pendingRadioRecovery())) {
        co_return;
    }
    const RadioRecovery pending = *recovery_.pendingRadioRecovery();
    const int generation = loading_.generation();
    PlaybackDeck* deck = player_.get();
    auto current = [&] {
        return self && !token.isCancelled() && recovery_.pendingRadioRecovery() && radioAttemptCurrent(pending)
            && player_.get() == deck;
    };
    std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
    co_await runPlayerOperation(std::move(stopDeck), generation, text("radio recovery stop"),
                                {.timeout = timeouts_.deckCommand});
    if (!current()) {
        co_return;
    }
    const PlaybackQueueItem item = InternetRadio::stationItem(*radio_.station());
    IndexedSourceList sources;
    sources << AudioSource::uri(QUrl(pending.station.streamUrl), std::nullopt, true, Micros(0), QVariant::fromValue(item));
    std::function<QCoro::Task<void>()> apply = [deck, sources] {
        return deck->setAudioSources(sources, 0, Micros(0), true);
    };
    co_await runPlayerOperation(std::move(apply), generation, text("radio recovery source"),
                                {.timeout = timeouts_.playerOperation});
    if (!current()) {
        co_return;
    }
    recovery_.clearPendingRadioRecovery();
    recovery_.setLastRadioRecovery(LastRadioRecovery{clock_->nowMs(), pending.outageStartMs, pending.station});
    recovery_.resetNetworkRetries();
    radio_.showStationItem();
    radio_.startMetadata();
    if (shouldPlay_ != false) {
        launchDetached(playWithFocus(), text("Radio reconnect"));
    }
    radioRecoveryEvent(StartupOutcome::success);
    publishSnapshot();
}

QCoro::Task<void> TarloAudioHandler::abandonRadio(std::optional<OperationToken> token)
{
    prepareTransport(false, false);
    radioRecoveryEvent(StartupOutcome::unavailable);
    radio_.forgetStation();
    recovery_.clearPendingRadioRecovery();
    recovery_.cancelNetworkRetry();
    radio_.stopMetadata();
    publishSnapshot();
    emit radioStreamFailed();
    if (token) {
        co_await radio_.leaveDeck(*token);
        co_return;
    }
    auto restore = [this](OperationToken laneToken) -> QCoro::Task<void> { return radio_.leaveDeck(laneToken); };
    auto work = lanes_.main().enqueueNavigation(restore);
    try {
        co_await work.wait();
    } catch (const OperationCancelledException&) {
    } catch (...) {
        AppLogger::warning(playbackWarning(text("Leaving radio mode failed: "), std::current_exception()));
    }
}

} // namespace tarlo
