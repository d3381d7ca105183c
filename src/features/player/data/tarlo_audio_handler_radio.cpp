// Internet radio: one live station on the main deck, shown as a single
// queue item, and its reconnects after stream outages.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/radio_metadata_service.h"

#include "api/external_http_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"
#include "utils/hosted_http_uri.h"

#include <stdexcept>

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

// ---------------------------------------------------------------- the station item

PlaybackQueueItem TarloAudioHandler::radioQueueItem(const RadioStationMetadata& station)
{
    PlaybackQueueItem item;
    item.id = QStringLiteral("radio:") + station.stationId;
    item.title = station.title.value_or(station.stationName);
    item.artist = station.artist.value_or(station.stationName);
    if (station.artUrl) {
        item.artUri = QUrl(*station.artUrl);
    }
    item.playable = true;
    item.extras.set(QStringLiteral("isRadio"), true);
    return item;
}

void TarloAudioHandler::showRadioItem()
{
    if (!radioStation_) {
        return;
    }
    const PlaybackQueueItem item = radioQueueItem(*radioStation_);
    mediaQueue_ = {item};
    emit mediaQueueChanged(mediaQueue_);
    setMediaItem(item);
}

// ---------------------------------------------------------------- metadata service

std::unique_ptr<RadioMetadataService> TarloAudioHandler::createRadioMetadataService()
{
    const QPointer<TarloAudioHandler> self(this);
    RadioMetadataServiceInputs in{
        .updateNowPlaying =
            [self](std::optional<QString> title, std::optional<QString> artist, std::optional<QString> artUrl,
                   bool replace) {
                if (self) {
                    self->updateRadioNowPlaying(std::move(title), std::move(artist), std::move(artUrl), replace);
                }
            },
        .player = player_.get(),
        .allowed =
            [self] {
                return self && self->inputs_.isRadioNowPlayingAllowed();
            },
    };
    in.http = inputs_.createRadioMetadataClient();
    return std::make_unique<RadioMetadataService>(std::move(in));
}

void TarloAudioHandler::startRadioMetadata(RadioMetadataSource initialSource)
{
    if (!radioStation_ || !radioMetadata_) {
        return;
    }
    const auto azura = azuraCastStationOf(radioStation_->streamUrl);
    radioMetadata_->start(azura ? std::optional<QString>(azura->baseUrl) : std::nullopt, radioStation_->stationId,
                          azura ? std::optional<QString>(azura->shortName) : std::nullopt, initialSource);
}

void TarloAudioHandler::stopRadioMetadata()
{
    if (radioMetadata_) {
        radioMetadata_->stop();
    }
}

void TarloAudioHandler::restartRadioMetadata()
{
    const RadioMetadataSource source = radioMetadata_ ? radioMetadata_->source() : RadioMetadataSource::none;
    if (radioMetadata_) {
        radioMetadata_->dispose();
    }
    radioMetadata_ = createRadioMetadataService();
    if (radioStation_) {
        startRadioMetadata(source);
    }
}

void TarloAudioHandler::clearRadioStation()
{
    stopRadioMetadata();
    radioStation_.reset();
    pendingRadioRecovery_.reset();
}

QCoro::Task<void> TarloAudioHandler::syncAdjustmentsAfterRadioChange()
{
    co_await reapplyAdjustments(text("Playback adjustment sync after a radio change failed: "));
}

QCoro::Task<void> TarloAudioHandler::reapplyAdjustments(QString failureMessage)
{
    const QPointer<TarloAudioHandler> self(this);
    auto step = [this](PlaybackDeck* deck, bool) -> QCoro::Task<void> {
        return applyAdjustmentsToDeck(deck, adjustments_);
    };
    auto application = [this, step]() -> QCoro::Task<void> { return forEachDeckUntilStable(step); };
    auto done = share(adjustmentsChain_.run(application));
    auto clock = clock_;
    const bool finished = co_await clock->completesWithin(done, timeouts_.deckCommand);
    if (!self) {
        co_return;
    }
    try {
        if (!finished) {
            throw std::runtime_error("timed out after 4 s");
        }
        co_await done.wait();
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(failureMessage, std::current_exception()));
        }
    }
}

// ---------------------------------------------------------------- now playing

void TarloAudioHandler::refreshRadioNowPlaying() { updateRadioNowPlaying(std::nullopt, std::nullopt, std::nullopt); }

void TarloAudioHandler::updateRadioNowPlaying(std::optional<QString> title, std::optional<QString> artist,
                                              std::optional<QString> artUrl, bool replaceMetadata)
{
    if (!replaceMetadata && radioMetadata_) {
        radioMetadata_->reevaluate();
    }
    if (!radioStation_) {
        return;
    }
    const RadioStationMetadata& current = *radioStation_;
    if (!replaceMetadata) {
        title = title ? title : current.title;
        artist = artist ? artist : current.artist;
        artUrl = artUrl ? artUrl : current.artUrl;
    }
    if (artUrl) {
        const QUrl url(*artUrl);
        const bool allowed = inputs_.isArtworkUrlAllowed(url);
        if (!url.isValid() || !isHostedHttpUri(url) || !allowed) {
            artUrl.reset();
        }
    }
    if (title == current.title && artist == current.artist && artUrl == current.artUrl) {
        return;
    }
    RadioStationMetadata next = current;
    next.title = title;
    next.artist = artist;
    next.artUrl = artUrl;
    radioStation_ = next;
    if (!anchor_) {
        setMediaItem(radioQueueItem(next));
    }
    publishSnapshot();
}

// ---------------------------------------------------------------- start and stop

QCoro::Task<void> TarloAudioHandler::playRadioStation(std::optional<QString> homePageUrl, QString stationId,
                                                      QString stationName, QString streamUrl)
{
    ++userCommandCount_;
    const QUrl url(streamUrl);
    if (!inputs_.isStationUrlAllowed(url)) {
        throw RadioPlaybackBlockedException(text("The radio stream's host is not allowed."));
    }
    persistence_.clearPendingRestore();
    prepareTransport(false, true);
    cancelStallTimers();
    const int generation = beginQueueLoad(true);
    RadioStationMetadata station;
    station.stationId = stationId;
    station.stationName = stationName;
    station.streamUrl = streamUrl;
    station.homePageUrl = homePageUrl;
    auto work = mainLane_.enqueueNavigation([this, generation, station](OperationToken token) -> QCoro::Task<void> {
        return startRadioWork(token, generation, station);
    });
    co_await work.wait();
}

QCoro::Task<void> TarloAudioHandler::startRadioWork(OperationToken token, int generation, RadioStationMetadata station)
{
    const QPointer<TarloAudioHandler> self(this);
    auto superseded = [&] { return !self || disposed_ || token.isCancelled() || generation != loadGeneration_; };
    try {
        co_await awaitReady();
        if (superseded()) {
            throw OperationCancelledException();
        }
        const QUrl url(station.streamUrl);
        if (!url.isValid() || !isHostedHttpUri(url)) {
            throw std::invalid_argument("Radio streams require a hosted HTTP(S) URL.");
        }
        if (radioStation_) {
            PlaybackDeck* deck = player_.get();
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            co_await runPlayerOperation(std::move(stopDeck), generation, text("radio stop before switch"),
                                        {.timeout = timeouts_.deckCommand});
            if (superseded()) {
                throw OperationCancelledException();
            }
        }
        stopRadioMetadata();
        radioStation_ = station;
        co_await syncAdjustmentsAfterRadioChange();
        if (superseded()) {
            throw OperationCancelledException();
        }
        loopMode_ = LoopMode::off;
        windowItems_.clear();
        deferredHead_.clear();
        deferredTail_.clear();
        smartAlbumContexts_.clear();
        co_await applyLoopMode();
        if (superseded()) {
            throw OperationCancelledException();
        }
        setCurrentIndex(std::nullopt, std::nullopt);
        const PlaybackQueueItem item = radioQueueItem(station);
        PlaybackDeck* deck = player_.get();
        IndexedSourceList sources;
        sources << AudioSource::uri(url, std::nullopt, true, Micros(0), QVariant::fromValue(item));
        std::exception_ptr failure;
        try {
            std::function<QCoro::Task<void>()> apply = [deck, sources] {
                return deck->setAudioSources(sources, 0, Micros(0), true);
            };
            co_await runPlayerOperation(std::move(apply), generation, text("radio source apply"),
                                        {.timeout = timeouts_.playerOperation});
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            if (superseded()) {
                throw OperationCancelledException();
            }
            AppLogger::error(text("Failed to start radio stream on host=") + url.host(), typeNameOf(failure),
                             std::nullopt);
            bool timedOut = false;
            try {
                std::rethrow_exception(failure);
            } catch (const PlaybackLoadTimeoutException&) {
                timedOut = true;
            } catch (...) {
            }
            finishQueueLoad(generation, timedOut);
            try {
                co_await abandonRadio(token);
            } catch (...) {
            }
            throw RadioPlaybackUnavailableException(text("The radio stream could not be started."));
        }
        if (superseded()) {
            throw OperationCancelledException();
        }
        showRadioItem();
        startRadioMetadata();
        launchDetached(playWithFocus(), text("Radio start"));
        finishQueueLoad(generation);
    } catch (const RadioPlaybackUnavailableException&) {
        throw;
    } catch (const OperationCancelledException&) {
        if (self) {
            finishQueueLoad(generation);
        }
    } catch (...) {
        if (self && !token.isCancelled() && generation == loadGeneration_) {
            finishQueueLoad(generation);
            throw;
        }
    }
}

QCoro::Task<void> TarloAudioHandler::stopRadio()
{
    prepareTransport(false, false);
    const int generation = beginQueueLoad(false);
    auto work = mainLane_.enqueueNavigation([this, generation](OperationToken token) -> QCoro::Task<void> {
        return stopRadioWork(token, generation);
    });
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        co_await work.wait();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    // The saved queue comes back in a work of its own, whatever the stop did.
    // It cancels nothing: a command the user gave meanwhile outranks it.
    auto restore = [this, generation](OperationToken token) -> QCoro::Task<void> {
        if (token.isCancelled() || generation != loadGeneration_ || disposed_) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        return persistence_.restoreSavedQueueIfEmpty(token, text("radio stop"));
    };
    mainLane_.enqueueFill(restore);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> TarloAudioHandler::stopRadioWork(OperationToken token, int generation)
{
    const QPointer<TarloAudioHandler> self(this);
    auto superseded = [&] { return !self || disposed_ || token.isCancelled() || generation != loadGeneration_; };
    std::exception_ptr failure;
    try {
        co_await awaitReady();
        if (!superseded() && radioStation_) {
            clearRadioStation();
            co_await syncAdjustmentsAfterRadioChange();
            if (superseded()) {
                throw OperationCancelledException();
            }
            PlaybackDeck* deck = player_.get();
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            co_await runPlayerOperation(std::move(stopDeck), generation, text("stop radio stop"),
                                        {.timeout = timeouts_.deckCommand});
            if (superseded()) {
                throw OperationCancelledException();
            }
            std::function<QCoro::Task<void>()> reset = [deck] {
                return deck->setAudioSources({}, std::nullopt, Micros(0), false);
            };
            co_await runPlayerOperation(std::move(reset), generation, text("stop radio reset"),
                                        {.timeout = timeouts_.deckCommand});
            if (superseded()) {
                throw OperationCancelledException();
            }
            mediaQueue_.clear();
            emit mediaQueueChanged(mediaQueue_);
            setMediaItem(std::nullopt);
        }
    } catch (const OperationCancelledException&) {
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        finishQueueLoad(generation);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- stall check

void TarloAudioHandler::checkRadioProgress()
{
    const ProcessingState state = player_->processingState();
    if (isLoading_ || !player_->playing() || radioAttemptRunning_ || pendingRadioRecovery_
        || state == ProcessingState::idle || state == ProcessingState::completed || !radioStation_) {
        cancelStallTimers();
        return;
    }
    const Micros position = player_->position();
    const Micros buffered = player_->bufferedPosition().value_or(Micros(0));
    if (stallKey_ == radioStation_->streamUrl && stallPosition_ == position && stallBuffered_ == buffered
        && stallTimer_->isActive()) {
        return;
    }
    cancelStallTimers();
    stallKey_ = radioStation_->streamUrl;
    stallPosition_ = position;
    stallBuffered_ = buffered;
    const RadioStationMetadata station = *radioStation_;
    const QPointer<TarloAudioHandler> self(this);
    stallTimer_->start(std::chrono::milliseconds(kRadioStallMs), [this, self, station, position, buffered] {
        if (!self || disposed_) {
            return;
        }
        stallKey_.reset();
        if (!radioStation_ || !sameStation(*radioStation_, station)) {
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
    if (pendingRadioRecovery_ && sameStation(pendingRadioRecovery_->station, station)) {
        return pendingRadioRecovery_->outageStartMs;
    }
    if (lastRadioRecovery_ && sameStation(lastRadioRecovery_->station, station)
        && now - lastRadioRecovery_->recoveredAtMs < timeouts_.radioBudgetContinuity.count()) {
        // A station that keeps failing spends one budget.
        return now - (lastRadioRecovery_->recoveredAtMs - lastRadioRecovery_->outageStartMs);
    }
    return now;
}

void TarloAudioHandler::beginRadioRecovery(const QString& reason, bool onlyIfIdle)
{
    if (!radioStation_ || (onlyIfIdle && (radioAttemptRunning_ || pendingRadioRecovery_))) {
        return;
    }
    // A station still starting fails its start instead: a reconnect would
    // cancel the start and retry for minutes a stream that never played.
    // A station the user stopped or paused is not reconnected behind the
    // user's back (the failed reconnect a stop cut off ends here too);
    // Play reconnects it.
    if (isLoading_ || shouldPlay_ == false) {
        AppLogger::debug(text("Radio recovery not started: ") + reason);
        return;
    }
    AppLogger::debug(text("Radio recovery: ") + reason);
    cancelStallTimers();
    pendingRadioRecovery_ = RadioRecovery{transportGeneration_, radioOutageStart(*radioStation_), *radioStation_};
    stopRadioMetadata();
    radioRecoveryEvent(StartupOutcome::offline);
    publishSnapshot();
    scheduleNetworkRetry();
    launchDetached(attemptRadioRecovery(), text("Radio recovery attempt"));
}

bool TarloAudioHandler::radioAttemptCurrent(const RadioRecovery& pending) const
{
    return !disposed_ && transportGeneration_ == pending.generation && radioStation_
        && sameStation(*radioStation_, pending.station);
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
    radioAttemptRunning_ = false;
    if (disposed_ || !pendingRadioRecovery_ || !radioAttemptCurrent(*pendingRadioRecovery_)) {
        return;
    }
    if (clock_->nowMs() - pendingRadioRecovery_->outageStartMs < timeouts_.recoveryBudget.count()) {
        scheduleNetworkRetry();
    } else {
        launchDetached(abandonRadio(), text("Radio abandoned"));
    }
}

QCoro::Task<void> TarloAudioHandler::attemptRadioRecovery()
{
    if (!pendingRadioRecovery_ || radioAttemptRunning_ || disposed_) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    radioAttemptRunning_ = true;
    try {
        const bool connected = co_await isNetworkConnected();
        if (!self) {
            co_return;
        }
        if (pendingRadioRecovery_ && radioAttemptCurrent(*pendingRadioRecovery_)) {
            const qint64 now = clock_->nowMs();
            if (!connected) {
                // The budget counts only while the device is online.
                pendingRadioRecovery_->outageStartMs = now;
                settleRadioAttempt();
                co_return;
            }
            if (now - pendingRadioRecovery_->outageStartMs >= timeouts_.recoveryBudget.count()) {
                co_await abandonRadio();
                if (self) {
                    radioAttemptRunning_ = false;
                }
                co_return;
            }
            auto reconnect = [this](OperationToken token) -> QCoro::Task<void> {
                return reconnectRadioStation(token);
            };
            auto work = mainLane_.enqueueNavigation(reconnect);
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
    if (!pendingRadioRecovery_ || !radioAttemptCurrent(*pendingRadioRecovery_)) {
        co_return;
    }
    const RadioRecovery pending = *pendingRadioRecovery_;
    const int generation = loadGeneration_;
    PlaybackDeck* deck = player_.get();
    auto current = [&] {
        return self && !token.isCancelled() && pendingRadioRecovery_ && radioAttemptCurrent(pending)
            && player_.get() == deck;
    };
    std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
    co_await runPlayerOperation(std::move(stopDeck), generation, text("radio recovery stop"),
                                {.timeout = timeouts_.deckCommand});
    if (!current()) {
        co_return;
    }
    const PlaybackQueueItem item = radioQueueItem(*radioStation_);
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
    pendingRadioRecovery_.reset();
    lastRadioRecovery_ = LastRadioRecovery{clock_->nowMs(), pending.outageStartMs, pending.station};
    networkRetryTimer_->cancel();
    networkRetryCount_ = 0;
    showRadioItem();
    startRadioMetadata();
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
    radioStation_.reset();
    pendingRadioRecovery_.reset();
    networkRetryTimer_->cancel();
    stopRadioMetadata();
    publishSnapshot();
    emit radioStreamFailed();
    if (token) {
        co_await leaveRadioDeck(*token);
        co_return;
    }
    auto restore = [this](OperationToken laneToken) -> QCoro::Task<void> { return leaveRadioDeck(laneToken); };
    auto work = mainLane_.enqueueNavigation(restore);
    try {
        co_await work.wait();
    } catch (const OperationCancelledException&) {
    } catch (...) {
        AppLogger::warning(playbackWarning(text("Leaving radio mode failed: "), std::current_exception()));
    }
}

QCoro::Task<void> TarloAudioHandler::leaveRadioDeck(OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    auto check = [&] {
        if (!self || disposed_ || token.isCancelled()) {
            throw OperationCancelledException();
        }
    };
    co_await syncAdjustmentsAfterRadioChange();
    check();
    // The saved queue comes back even when the dead stream will not let go
    // of the deck.
    PlaybackDeck* deck = player_.get();
    try {
        std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
        PlayerOperationOptions stopOptions{.timeout = timeouts_.deckCommand};
        co_await runPlayerOperation(std::move(stopDeck), loadGeneration_, text("radio abandon stop"), stopOptions);
        check();
        std::function<QCoro::Task<void>()> reset = [deck] {
            return deck->setAudioSources({}, std::nullopt, Micros(0), false);
        };
        PlayerOperationOptions resetOptions{.timeout = timeouts_.deckCommand};
        co_await runPlayerOperation(std::move(reset), loadGeneration_, text("radio abandon reset"), resetOptions);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        if (!self) {
            throw OperationCancelledException();
        }
        AppLogger::debug(text("Radio deck reset failed: ") + errorText(std::current_exception()));
    }
    check();
    mediaQueue_.clear();
    emit mediaQueueChanged(mediaQueue_);
    setMediaItem(std::nullopt);
    publishSnapshot();
    co_await persistence_.restoreSavedQueueIfEmpty(token, text("radio stream error"));
}

} // namespace tarlo
