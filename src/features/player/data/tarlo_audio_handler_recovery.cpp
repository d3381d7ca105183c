// Remote stream recovery: reachability, the network wait, one rebuild per
// song and transport generation, then skip or a quiet stop.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_warnings.h"

#include "api/external_http_client.h"
#include "api/subsonic_exception.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"
#include "common/timeout_exception.h"

#include <QDateTime>
#include <QFileInfo>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

bool isRemoteKind(const QString& kind)
{
    return kind == QLatin1String("lockCachedStream") || kind == QLatin1String("directStream");
}

QString nowText() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

void streamRecoveryEvent(StartupOutcome outcome, std::optional<qint64> attempt = std::nullopt)
{
    AppLogger::startupEvent(StartupEvent::streamRecovery, {.attempt = attempt, .outcome = outcome});
}

constexpr int kRecoveryTraceLimit = 32;
} // namespace

// ---------------------------------------------------------------- the recovery state

PlaybackRecovery::PlaybackRecovery(Deps deps)
    : QObject(nullptr)
    , deps_(std::move(deps))
    , stallTimer_(deps_.clock->createTimer())
    , starvationTimer_(deps_.clock->createTimer())
    , networkRetryTimer_(deps_.clock->createTimer())
{
}

PlaybackRecovery::~PlaybackRecovery() = default;

bool PlaybackRecovery::stallWatching(const std::optional<QString>& key, Micros position, Micros buffered) const
{
    return stallKey_ == key && stallPosition_ == position && stallBuffered_ == buffered && stallTimer_->isActive();
}

void PlaybackRecovery::watchStall(QString key, Micros position, Micros buffered, std::chrono::milliseconds delay,
                                  std::function<void()> onStall)
{
    stallKey_ = std::move(key);
    stallPosition_ = position;
    stallBuffered_ = buffered;
    stallTimer_->start(delay, std::move(onStall));
}

void PlaybackRecovery::cancelStallTimer()
{
    stallTimer_->cancel();
    stallKey_.reset();
    stallPosition_.reset();
    stallBuffered_.reset();
}

void PlaybackRecovery::cancelStallTimers()
{
    cancelStallTimer();
    cancelProgressTimer();
}

void PlaybackRecovery::cancelProgressTimer()
{
    starvationTimer_->cancel();
    starvationKey_.reset();
    starved_ = false;
}

bool PlaybackRecovery::starvationTimerActive() const { return starvationTimer_->isActive(); }

void PlaybackRecovery::startStarvationTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout)
{
    starvationTimer_->start(delay, std::move(onTimeout));
}

void PlaybackRecovery::noteProgress(Micros position)
{
    if (!progressPosition_ || *progressPosition_ != position) {
        progressPosition_ = position;
        lastProgressAtMs_ = deps_.clock->nowMs();
    }
}

void PlaybackRecovery::markPrematureEndHandled()
{
    if (prematureEnd_) {
        prematureEnd_->handled = true;
    }
}

void PlaybackRecovery::recordTransportEvent(QVariantMap entry)
{
    recoveryTrace_ << entry;
    while (recoveryTrace_.size() > kRecoveryTraceLimit) {
        recoveryTrace_.removeFirst();
    }
}

void PlaybackRecovery::clearOnTransport()
{
    pendingRecovery_.reset();
    offlineWait_ = false;
    retriedKeys_.clear();
    longStallKeys_.clear();
    resetNetworkRetries();
}

bool PlaybackRecovery::matchesPendingRecovery(const QString& songId) const
{
    return pendingRecovery_ && pendingRecovery_->songId == songId
        && pendingRecovery_->generation == deps_.transportGeneration();
}

bool PlaybackRecovery::isPendingRecoveryLive(const QString& songId) const
{
    return matchesPendingRecovery(songId) && !deps_.isLoading() && !deps_.seekPending();
}

bool PlaybackRecovery::isIdleAfterFailure() const
{
    return idleAfterFailure_ && deps_.mainDeck()->processingState() == ProcessingState::idle;
}

bool PlaybackRecovery::isDeckNotReady() const
{
    const ProcessingState s = deps_.mainDeck()->processingState();
    return s == ProcessingState::idle || s == ProcessingState::loading || s == ProcessingState::buffering;
}

bool PlaybackRecovery::networkRetryArmed() const { return networkRetryTimer_->isActive(); }

void PlaybackRecovery::armNetworkRetry(std::chrono::milliseconds delay, std::function<void()> onRetry)
{
    networkRetryTimer_->start(delay, std::move(onRetry));
}

void PlaybackRecovery::cancelNetworkRetry() { networkRetryTimer_->cancel(); }

void PlaybackRecovery::resetNetworkRetries()
{
    networkRetryTimer_->cancel();
    networkRetryCount_ = 0;
}

void PlaybackRecovery::restartRadioOutage(qint64 nowMs)
{
    if (pendingRadioRecovery_) {
        pendingRadioRecovery_->outageStartMs = nowMs;
    }
}

// ---------------------------------------------------------------- state tests

int TarloAudioHandler::normalizeIndex(const QString& songId, int index)
{
    const QStringList ids = logicalQueueSongIds();
    if (index >= 0 && index < ids.size() && ids[index] == songId) {
        return index;
    }
    for (int d = 1;; ++d) {
        const bool lowOut = index - d < 0;
        const bool highOut = index + d >= ids.size();
        if (lowOut && highOut) {
            return -1;
        }
        if (!lowOut && index - d < ids.size() && ids[index - d] == songId) {
            return index - d;
        }
        if (!highOut && index + d >= 0 && ids[index + d] == songId) {
            return index + d;
        }
    }
}

// ---------------------------------------------------------------- deck errors

void TarloAudioHandler::fail(const PlayerException& error)
{
    if (disposed_) {
        return;
    }
    AppLogger::error(text("Playback event stream error."),
                     QString::fromUtf8(error.typeName()) + QString::fromUtf8(" ")
                         + redactCredentials(error.playerMessage().value_or(QString())),
                     std::nullopt);
    if (radio_.station()) {
        if (isTransientPlayerErrorCode(error.code(), error.playerMessage().value_or(QString()), inputs_.mpvBackend)) {
            recovery_.beginRadioRecovery(text("playback event stream error"));
        } else {
            launchDetached(recovery_.abandonRadio(), text("Radio abandoned"));
        }
        return;
    }
    recovery_.setIdleAfterFailure(true);
    launchDetached(restartCurrentSource(text("playback event stream error")), text("Stream error recovery"));
}

// ---------------------------------------------------------------- restart

QCoro::Task<void> TarloAudioHandler::restartCurrentSource(QString reason)
{
    const QPointer<TarloAudioHandler> self(this);
    if (loading_.isLoading() && deckReachedLoadingSong()) {
        recovery_.setRestartRequestedDuringLoad(true);
    }
    if (loading_.isLoading() || loading_.pendingIds() || seek_.pendingSeek() || seek_.failureHold() || recovery_.recoveryInProgress()
        || radioPlayingHook() || disposed_) {
        co_return;
    }
    const auto entry = currentEntry();
    if (!entry.item || !entry.index || *entry.index < 0 || *entry.index >= queue_.window().size()) {
        co_return;
    }
    const QString kind = entry.item->extras.value(text("sourceKind")).toString();
    if (kind == QLatin1String("file") && isIdleAfterFailure()) {
        // A file the deck cannot open (a download deleted since it was
        // queued) has no stream to rebuild: left alone, playback would sit
        // at 0:00 for good.
        co_await skipUnopenableFile(*entry.index, reason);
        co_return;
    }
    if (!isRemoteKind(kind)) {
        co_return;
    }
    recovery_.setRecoveryInProgress(true);
    recovery_.cancelStallTimers();
    const int index = *entry.index;
    const QString songId = queue_.window()[index].id;
    if (!matchesPendingRecovery(songId)) {
        recovery_.setPendingRecovery(PendingStreamRecovery{desiredPlayState(), transport_.generation(), player_->position(), false,
                                                 songId});
    }
    publishSnapshot();
    bool reachable = true;
    try {
        const auto answer = co_await inputs_.reconcileNetwork();
        reachable = !answer || answer->serverReachable.value_or(true);
    } catch (...) {
        streamRecoveryEvent(StartupOutcome::unavailable);
        reachable = false;
    }
    if (!self) {
        co_return;
    }
    if (disposed_) {
        recovery_.setRecoveryInProgress(false);
        co_return;
    }
    std::exception_ptr failure;
    try {
        if (matchesPendingRecovery(songId) && !loading_.isLoading() && !seek_.pendingSeek() && isDeckNotReady()) {
            if (reachable) {
                if (recovery_.offlineWait()) {
                    recovery_.forgetRetries();
                    recovery_.setOfflineWait(false);
                }
                const PendingStreamRecovery pending = *recovery_.pendingRecovery();
                recovery_.clearPendingRecovery();
                recovery_.setRecoveryInProgress(false);
                checkProgress();
                co_await recoverRemoteSource(pending.shouldPlay, index,
                                             pending.position ? pending.position : OptMicros(player_->position()),
                                             reason, songId, pending.generation);
                co_return;
            }
            recovery_.setOfflineWait(true);
            streamRecoveryEvent(StartupOutcome::offline);
            recovery_.scheduleNetworkRetry();
            recovery_.setRecoveryInProgress(false);
            checkProgress();
            co_return;
        }
        // Stays set while the resume seeks, so supervision cannot start a second restart meanwhile.
        if (recovery_.pendingRecovery() && recovery_.pendingRecovery()->resumeWhenDone && isPendingRecoveryLive(songId)) {
            co_await resumeAfterRecovery();
        } else if (recovery_.pendingRecovery() && recovery_.pendingRecovery()->songId == songId) {
            recovery_.clearPendingRecovery();
            publishSnapshot();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    recovery_.setRecoveryInProgress(false);
    if (!disposed_) {
        checkProgress();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool TarloAudioHandler::restartSource(std::optional<bool> shouldPlay, OptMicros position)
{
    const auto entry = currentEntry();
    if (!entry.item || loading_.isLoading() || loading_.pendingIds() || (seek_.pendingSeek() && !seek_.pendingSeek()->isRemoteRecovery)
        || !isRemoteKind(entry.item->extras.value(text("sourceKind")).toString())) {
        return false;
    }
    seek_.releaseFailureHold();
    recovery_.setPendingRecovery(PendingStreamRecovery{shouldPlay, transport_.generation(), position, true, entry.item->id});
    launchDetached(restartCurrentSource(text("user command")), text("User stream restart"));
    return true;
}

QCoro::Task<void> TarloAudioHandler::resumeAfterRecovery()
{
    if (!recovery_.pendingRecovery()) {
        publishSnapshot();
        co_return;
    }
    const PendingStreamRecovery pending = *recovery_.pendingRecovery();
    recovery_.clearPendingRecovery();
    const QPointer<TarloAudioHandler> self(this);
    if (pending.position) {
        co_await seek(*pending.position);
        if (!self) {
            co_return;
        }
    }
    if (pending.shouldPlay == true && !player_->playing()) {
        launchDetached(playWithFocus(), text("Playback after stream recovery"));
    }
    publishSnapshot();
}

void TarloAudioHandler::resumePendingRecovery()
{
    if (!recovery_.pendingRecovery() || recovery_.recoveryInProgress() || loading_.isLoading() || loading_.pendingIds()) {
        return;
    }
    const auto entry = currentEntry();
    if (!entry.item || !matchesPendingRecovery(entry.item->id)) {
        return;
    }
    if (isIdleAfterFailure() && restartSource(recovery_.pendingRecovery()->shouldPlay, recovery_.pendingRecovery()->position)) {
        return;
    }
    launchDetached(resumeAfterRecovery(), text("Resume after stream recovery"));
}

QCoro::Task<QList<PreparedQueueItem>> TarloAudioHandler::freshEntryFor(PlaybackQueueItem item, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    QList<DeferredQueueEntry> entries;
    entries << queue_.entryForItem(item);
    const auto rows = co_await loadSongRows(entries);
    if (!self || token.isCancelled()) {
        throw OperationCancelledException();
    }
    if (rows.isEmpty() || !rows.first()) {
        co_return {};
    }
    const ResolvedEntries resolved = co_await resolveDeferredEntries(rows, {}, token);
    co_return resolved.prepared;
}

void TarloAudioHandler::clearRadioStation()
{
    radio_.clearStation();
    recovery_.clearPendingRadioRecovery();
}

// ---------------------------------------------------------------- the ladder

QCoro::Task<void> TarloAudioHandler::recoverRemoteSource(std::optional<bool> shouldPlay, int index, OptMicros position,
                                                         QString reason, QString songId, int generation,
                                                         std::optional<PlaybackQueueItem> departedItem,
                                                         std::optional<Completer<Unit>> pausing)
{
    const QPointer<TarloAudioHandler> self(this);
    recovery_.setRecoveryInProgress(true);
    const QString key = QString::number(generation) + QLatin1Char(':') + songId;
    const std::optional<PlaybackQueueItem> reference = departedItem ? departedItem : published_.mediaItem();
    const Micros duration = durationOf(reference);
    const bool nearEnd = duration >= Micros(1) && position && *position >= duration;
    const bool retry = !nearEnd && !recovery_.retried(key);
    if (retry) {
        recovery_.markRetried(key);
        transport_.resetHealthyPlay();
    }
    const qint64 targetMs = position ? position->count() / 1000 : 0;
    diagnostics_.recordAnomaly(text("recovery"), {{text("targetMs"), targetMs}, {text("retry"), retry}});
    streamRecoveryEvent(StartupOutcome::changed, retry ? 1 : 2);
    auto done = [this](const QString& id) -> QCoro::Task<void> {
        return finishRemoteRecovery(id);
    };
    auto result = std::make_shared<RebuildResult>();
    if (retry) {
        bool temporary = false;
        std::exception_ptr failure;
        // On the seek lane: a newer seek cancels this rebuild, and the rebuild
        // cancels a seek still running there.
        auto work = lanes_.seek().enqueueNavigation([this, generation, songId, index, position, departedItem, pausing,
                                                   result](OperationToken token) -> QCoro::Task<void> {
            return rebuildFailedSource(token, generation, songId, index, position, departedItem, pausing, result);
        });
        try {
            co_await work.wait();
        } catch (const PlaybackSourceTemporarilyUnavailableException&) {
            temporary = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (temporary) {
            streamRecoveryEvent(StartupOutcome::offline);
            if (generation == transport_.generation() && !matchesPendingRecovery(songId)) {
                recovery_.setPendingRecovery(PendingStreamRecovery{shouldPlay, generation, position, false, songId});
            }
            recovery_.forgetRetry(key);
            recovery_.setOfflineWait(true);
            recovery_.scheduleNetworkRetry();
            recovery_.setRecoveryInProgress(false);
            if (!disposed_) {
                checkProgress();
            }
            co_return;
        }
        if (!failure) {
            if (result->completed) {
                streamRecoveryEvent(result->rebuilt ? StartupOutcome::success : StartupOutcome::unchanged);
                recovery_.recordTransportEvent({{text("at"), nowText()},
                                      {text("path"), text("remote_retry")},
                                      {text("recoveryPath"), result->path ? QVariant(*result->path) : QVariant()},
                                      {text("requestedPositionMs"), targetMs},
                                      {text("songId"), songId},
                                      {text("reason"), reason},
                                      {text("outcome"), result->rebuilt ? text("reloaded") : text("notRebuilt")}});
            }
            recovery_.setRecoveryInProgress(false);
            if (!disposed_) {
                checkProgress();
            }
            co_await done(songId);
            co_return;
        }
        streamRecoveryEvent(StartupOutcome::failure);
        AppLogger::debug(QString::fromUtf8("Remote recovery failed: ") + redactCredentials(errorText(failure)));
    }
    bool skip = generation == transport_.generation();
    if (!skip && retry && result->seekNumber == seek_.generation()) {
        const auto entry = currentEntry();
        skip = (departedItem && recovery_.prematureEnd() && recovery_.prematureEnd()->item.id == departedItem->id)
            || (entry.item && entry.item->id == songId && normalizeIndex(songId, index + queue_.head().size()) >= 0);
    }
    if (!skip) {
        recovery_.setRecoveryInProgress(false);
        co_await done(songId);
        co_return;
    }
    const int logical = normalizeIndex(songId, index + queue_.head().size());
    std::exception_ptr skipFailure;
    try {
        co_await skipFailedItem(logical, transport_.shouldPlay().value_or(shouldPlay.value_or(false)));
    } catch (...) {
        skipFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!skipFailure) {
        recovery_.recordTransportEvent({{text("at"), nowText()},
                              {text("path"), text("remote_retry")},
                              {text("requestedPositionMs"), targetMs},
                              {text("songId"), songId},
                              {text("reason"), reason},
                              {text("outcome"), text("skipped")}});
    }
    recovery_.setRecoveryInProgress(false);
    if (!disposed_) {
        checkProgress();
    }
    co_await done(songId);
    if (skipFailure) {
        std::rethrow_exception(skipFailure);
    }
}

QCoro::Task<void> TarloAudioHandler::finishRemoteRecovery(QString songId)
{
    if (matchesPendingRecovery(songId)) {
        if (isIdleAfterFailure()) {
            resumePendingRecovery();
        } else {
            co_await resumeAfterRecovery();
        }
    }
    publishSnapshot();
}

QCoro::Task<void> TarloAudioHandler::rebuildFailedSource(OperationToken token, int generation, QString songId,
                                                         int index, OptMicros position,
                                                         std::optional<PlaybackQueueItem> departedItem,
                                                         std::optional<Completer<Unit>> pausing,
                                                         std::shared_ptr<RebuildResult> result)
{
    if (generation != transport_.generation()) {
        result->completed = true;
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    const SeekHandle seek =
        seek_.beginRecoverySeek(songId, index + queue_.head().size(), position.value_or(Micros(0)));
    result->seekNumber = seek->generation;
    const Micros target = seek->target;
    auto check = [&] {
        if (!self) {
            throw OperationCancelledException(text("stream recovery"));
        }
        seek_.ensureSeekCurrent(seek, token);
    };
    auto settle = [&] {
        if (!self) {
            return;
        }
        result->path = seek->path;
        if (seek_.pendingSeek() == seek) {
            seek_.clearPending();
            diagnostics_.recordAnomaly(text("seekDone"), {{text("outcome"), text("recovery")}});
        }
        updateBridgeFormat();
        publishSnapshot();
    };
    std::exception_ptr failure;
    try {
        if (pausing) {
            co_await pausing->wait();
        }
        check();
        const std::optional<PlaybackQueueItem> reference = departedItem ? departedItem : currentEntry().item;
        const bool bridge = reference && !reference->extras.value(text("bridgeFormat")).toString().isEmpty();
        bool rebuilt = false;
        if (!departedItem) {
            const auto entry = currentEntry();
            if (entry.item && PlaybackSeek::completedCacheFileOf(*entry.item)) {
                rebuilt = co_await seek_.switchToCompletedCacheFile(target, seek, token);
                check();
            }
        }
        if (!rebuilt) {
            bool inPlace = false;
            if (!departedItem && !bridge) {
                inPlace = co_await canSeekInPlace(target, seek, token);
                check();
            }
            if (!departedItem && !bridge && !inPlace) {
                rebuilt = co_await reloadCurrentSong(target, seek, token);
            } else {
                std::exception_ptr offsetFailure;
                try {
                    rebuilt = co_await seek_.restartAtOffset(target, seek, token, bridge, departedItem);
                    if (!rebuilt) {
                        throw PlaybackEngineException(text("Remote recovery did not settle."));
                    }
                } catch (const OperationCancelledException&) {
                    throw;
                } catch (...) {
                    offsetFailure = std::current_exception();
                }
                if (offsetFailure) {
                    if (!bridge) {
                        std::rethrow_exception(offsetFailure);
                    }
                    AppLogger::debug(QString::fromUtf8("Bridge recovery rejected: %1; recovering original.")
                                         .arg(typeNameOf(offsetFailure)));
                    rebuilt = co_await seek_.switchToCompletedCacheFile(target, seek, token);
                    if (!rebuilt) {
                        rebuilt = co_await reloadCurrentSong(target, seek, token);
                    }
                    if (!rebuilt) {
                        std::rethrow_exception(offsetFailure);
                    }
                }
            }
            check();
        }
        if (!rebuilt && seek_.pendingSeek() == seek) {
            if (departedItem) {
                throw PlaybackEngineException(text("Remote recovery did not rebuild the failed source."));
            }
            const auto entry = currentEntry();
            if (isDeckNotReady() && entry.item && entry.item->id == songId
                && normalizeIndex(songId, index + queue_.head().size()) >= 0) {
                throw PlaybackEngineException(text("Remote recovery did not rebuild the failed source."));
            }
        }
        result->rebuilt = rebuilt;
        result->completed = true;
    } catch (...) {
        failure = std::current_exception();
    }
    settle();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- skip and stop

QCoro::Task<void> TarloAudioHandler::skipFailedItem(int index, bool shouldPlay)
{
    const int n = queue_.length();
    if (index >= 0 && loading_.consecutiveSkipCount() <= 1 && index + 1 < n) {
        loading_.countSkip();
        transport_.resetHealthyPlay();
        const QStringList ids = logicalQueueSongIds();
        const auto decision = navigation_.intent().begin(index + 1);
        navigateTo(decision, text("skip failed remote song"), ids, shouldPlay);
        co_return;
    }
    co_await quietStop();
}

bool TarloAudioHandler::localFileMissing(const PlaybackQueueItem& item)
{
    if (item.extras.value(text("sourceKind")).toString() != QLatin1String("file")) {
        return false;
    }
    const QString path = item.extras.value(text("cachedFilePath")).toString();
    return !path.isEmpty() && !QFileInfo::exists(path);
}

QCoro::Task<void> TarloAudioHandler::skipUnopenableFile(int index, QString reason)
{
    const QPointer<TarloAudioHandler> self(this);
    const QString songId = queue_.window()[index].id;
    const QString title = queue_.window()[index].title;
    AppLogger::warning(text("Playback file could not be opened for song=") + songId + text("; skipping it."));
    // The listener hears of it: otherwise the song just never plays.
    emit selectionDropped(songId, title.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(title));
    recovery_.setRecoveryInProgress(true);
    recovery_.cancelStallTimers();
    const int logical = normalizeIndex(songId, index + queue_.head().size());
    std::exception_ptr failure;
    try {
        co_await skipFailedItem(logical, desiredPlayState());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        recovery_.recordTransportEvent({{text("at"), nowText()},
                              {text("path"), text("local_file")},
                              {text("songId"), songId},
                              {text("reason"), reason},
                              {text("outcome"), text("skipped")}});
    }
    recovery_.setRecoveryInProgress(false);
    if (!disposed_) {
        checkProgress();
    }
    publishSnapshot();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> TarloAudioHandler::quietStop()
{
    const QPointer<TarloAudioHandler> self(this);
    const int transport = transport_.generation();
    const int load = loading_.generation();
    const auto entry = currentEntry();
    const std::optional<QString> songId = entry.item ? std::optional<QString>(entry.item->id) : std::nullopt;
    PlaybackDeck* deck = player_.get();
    const Micros position = deck->position();
    recovery_.setQuietStopMarker(load);
    auto clearMarker = [&] {
        if (self && recovery_.quietStopMarker() == load) {
            recovery_.setQuietStopMarker(std::nullopt);
        }
    };
    auto ownsSong = [&] {
        if (!self || disposed_ || loading_.generation() != load) {
            return false;
        }
        const auto now = currentEntry();
        return (now.item ? std::optional<QString>(now.item->id) : std::nullopt) == songId;
    };
    bool stepFailed = false;
    for (int step = 0; step < 2; ++step) {
        if (!ownsSong() || player_.get() != deck) {
            clearMarker();
            co_return;
        }
        const QString label = text(step == 0 ? "final quiet stop pause" : "final quiet stop");
        try {
            co_await decks_.heldCall(deck, [deck, step] { return step == 0 ? deck->pause() : deck->stop(); }, label,
                                  timeouts_.deckCommand);
        } catch (...) {
            stepFailed = true;
        }
        if (!self) {
            co_return;
        }
        if (!self) {
            co_return;
        }
    }
    if (!ownsSong()) {
        clearMarker();
        co_return;
    }
    if (stepFailed && player_.get() == deck) {
        co_await recoverPlayers(load, text("final quiet stop"), songId);
        if (!self) {
            co_return;
        }
        if (!ownsSong()) {
            clearMarker();
            co_return;
        }
    }
    recovery_.setIdleAfterFailure(true);
    clearMarker();
    if (transport_.generation() != transport && transport_.shouldPlay() == true) {
        restartSource(true, position);
    }
    publishSnapshot();
}

} // namespace tarlo
