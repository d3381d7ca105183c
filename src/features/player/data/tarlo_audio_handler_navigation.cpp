// Navigation's record: the wanted index, the navigation in flight and its
// counts; and the navigations themselves: skip, play from an index, and the
// navigation work that moves the deck to the wanted song.
#include "features/player/data/tarlo_audio_handler_navigation.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"
#include "utils/catalog_source.h"

#include <QFileInfo>

#include <algorithm>

namespace tarlo {

namespace {
TransportVisualIntent cueFor(PlaybackNavigationOutcome outcome)
{
    switch (outcome) {
    case PlaybackNavigationOutcome::next: return TransportVisualIntent::next;
    case PlaybackNavigationOutcome::previous: return TransportVisualIntent::previous;
    case PlaybackNavigationOutcome::restart: return TransportVisualIntent::restartCurrent;
    case PlaybackNavigationOutcome::unavailableNext: return TransportVisualIntent::unavailableNext;
    case PlaybackNavigationOutcome::unavailablePrevious: return TransportVisualIntent::unavailablePrevious;
    }
    return TransportVisualIntent::next;
}
} // namespace

PlaybackNavigation::PlaybackNavigation(Deps deps)
    : deps_(std::move(deps))
{
}

PlaybackNavigation::~PlaybackNavigation() = default;

void PlaybackNavigation::begin(int generation)
{
    if (inFlight_) {
        ++superseded_;
    }
    inFlight_ = generation;
    startedMs_ = deps_.clock->nowMs();
}

void PlaybackNavigation::end(int generation)
{
    if (inFlight_ == generation) {
        inFlight_.reset();
    }
}

QVariant PlaybackNavigation::pendingAgeMs() const
{
    return intent_.active() && startedMs_ ? QVariant(deps_.clock->nowMs() - *startedMs_) : QVariant();
}

TransportVisualCue PlaybackNavigation::cue(PlaybackNavigationOutcome outcome, std::optional<QString> currentSongId)
{
    return TransportVisualCue{nextCueId(), cueFor(outcome), std::move(currentSongId)};
}

void PlaybackNavigation::track(Completer<Unit> work, int generation)
{
    const QPointer<PlaybackNavigation> self(this);
    [](Completer<Unit> f, QPointer<PlaybackNavigation> self, int generation) -> QCoro::Task<void> {
        try {
            co_await f.wait();
        } catch (...) {
        }
        if (self) {
            self->end(generation);
        }
    }(std::move(work), self, generation);
}

bool PlaybackNavigation::confirm(int generation)
{
    if (intent_.generation() != generation) {
        return false;
    }
    intent_.complete(generation);
    countCompleted();
    return true;
}

void PlaybackNavigation::timedOut(int generation)
{
    countTimeout();
    intent_.complete(generation);
}

std::optional<QUrl> PlaybackNavigation::remoteStreamUriAt(int windowIndex) const
{
    if (windowIndex < 0 || windowIndex >= deps_.queue.window().size()) {
        return std::nullopt;
    }
    const PlaybackQueueItem& item = deps_.queue.window()[windowIndex];
    if (!isExternalCatalogId(item.id) && !deps_.queue.knownSongRows().contains(item.id)) {
        return std::nullopt;
    }
    const QString kind = item.extras.value(QString::fromUtf8("sourceKind")).toString();
    if (kind == QLatin1String("file") || deps_.sidecarFileComplete(item)) {
        return std::nullopt;
    }
    if (kind == QLatin1String("lockCachedStream")) {
        const QString cached = item.extras.value(QString::fromUtf8("cachedFilePath")).toString();
        if (!cached.isEmpty() && QFileInfo::exists(cached)) {
            return std::nullopt;
        }
    }
    const auto sequence = deps_.mainDeck()->sequence();
    if (windowIndex >= sequence.size()) {
        return std::nullopt;
    }
    const auto* source = dynamic_cast<const UriAudioSource*>(sequence[windowIndex].get());
    if (!source) {
        return std::nullopt;
    }
    const QString scheme = source->uriValue.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return std::nullopt;
    }
    return source->uriValue;
}

QCoro::Task<void> PlaybackNavigation::seekToIndexAndWait(int windowIndex)
{
    PlaybackDeck* deck = deps_.mainDeck();
    const auto before = deck->currentIndex();
    if (deck->processingState() == ProcessingState::completed) {
        markRestart(windowIndex, deps_.transportGeneration());
    }
    const QPointer<PlaybackNavigation> self(this);
    co_await deck->seek(Micros(0), windowIndex);
    if (!self) {
        co_return;
    }
    if (before != windowIndex && deck->currentIndex() == before) {
        Completer<Unit> changed;
        auto connection = connect(deck, &PlaybackDeck::currentIndexChanged, this, [changed](std::optional<int>) {
            changed.complete();
        });
        co_await deps_.clock->completesWithin(changed, std::chrono::milliseconds(1000));
        if (!self) {
            co_return;
        }
        disconnect(connection);
    }
    if (deps_.mainDeck() == deck && deck->processingState() != ProcessingState::completed) {
        clearRestartMarker();
    }
}


// ---------------------------------------------------------------- the sidecar start

void PlaybackNavigation::raiseSidecarStartIfReady(int windowIndex)
{
    if (windowIndex < 0 || windowIndex >= deps_.queue.window().size() || windowIndex == deps_.mainDeck()->currentIndex()) {
        return;
    }
    const PlaybackQueueItem& item = deps_.queue.window()[windowIndex];
    if (item.extras.value(QStringLiteral("sidecarCacheFilePath")).toString().isEmpty() || !deps_.hasSidecarSource(item.id)) {
        return;
    }
    deps_.raiseSidecarStart();
    deps_.publishSnapshot();
    // The song the deck plays must not be heard, nor run on into the entry
    // being swapped, while the target changes from its stream to its file.
    [](QPointer<PlaybackNavigation> self) -> QCoro::Task<void> {
        try {
            co_await self->writeDeckHold();
        } catch (...) {
        }
    }(QPointer<PlaybackNavigation>(this));
}

QCoro::Task<void> PlaybackNavigation::writeDeckHold()
{
    const QPointer<PlaybackNavigation> self(this);
    if (deps_.isDisposed() || !deps_.mainDeck()) {
        co_return;
    }
    co_await deps_.applyDeckVolumes();
    if (!self || deps_.isDisposed()) {
        co_return;
    }
    co_await deps_.applyLoopMode();
}

void PlaybackNavigation::endSidecarStart()
{
    deps_.publishSnapshot();
    [](QPointer<PlaybackNavigation> self) -> QCoro::Task<void> {
        try {
            co_await self->writeDeckHold();
        } catch (const OperationCancelledException&) {
        } catch (...) {
            AppLogger::warning(playbackWarning(QString::fromUtf8("Warm mute write failed: "), std::current_exception()));
        }
    }(QPointer<PlaybackNavigation>(this));
}

QCoro::Task<int> PlaybackNavigation::sidecarSwapBeforeNavigation(int windowIndex, CancellationToken token,
                                                                int loadGeneration, int transportGeneration)
{
    const QPointer<PlaybackNavigation> self(this);
    const auto uri = remoteStreamUriAt(windowIndex);
    if (!uri) {
        co_return windowIndex;
    }
    raiseSidecarStartIfReady(windowIndex);
    const PlaybackQueueItem item = deps_.queue.window()[windowIndex];
    const QString songId = item.id;
    const int logical = windowIndex + deps_.queue.head().size();
    const auto sequence = deps_.mainDeck()->sequence();
    const auto source = windowIndex < sequence.size() ? sequence[windowIndex] : nullptr;
    std::function<bool()> stillWanted = [self, token, loadGeneration] {
        return self && !token.isCancelled() && self->deps_.loadGeneration() == loadGeneration;
    };
    std::function<QCoro::Task<bool>()> swap = [self, songId, windowIndex, token]() -> QCoro::Task<bool> {
        if (!self) {
            throw OperationCancelledException();
        }
        return self->deps_.repairOffsetEntryNear(songId, windowIndex, token);
    };
    const QString outcome =
        co_await deps_.trySidecarSwap(*uri, source, songId, stillWanted, QString::fromUtf8("navigate"), item, std::move(swap));
    if (!stillWanted()) {
        throw OperationCancelledException();
    }
    if (outcome == QLatin1String("skipped")) {
        co_return windowIndex;
    }
    if (outcome == QLatin1String("timeout")) {
        deps_.useLongStall(QString::number(transportGeneration) + QLatin1Char(':') + songId);
    }
    const auto found = deps_.queue.findNear(deps_.queue.songIds(), songId, logical);
    const int at = found ? *found - int(deps_.queue.head().size()) : -1;
    if (at < 0 || at >= deps_.queue.window().size()) {
        throw PlaybackNavigationException(QString::fromUtf8("The selected song is no longer queued."));
    }
    co_return at;
}

// ---------------------------------------------------------------- navigation

QCoro::Task<void> TarloAudioHandler::skipToNext()
{
    transport_.countUserCommand();
    co_await skip(true);
}

QCoro::Task<void> TarloAudioHandler::skipToPrevious()
{
    transport_.countUserCommand();
    co_await skip(false);
}

QCoro::Task<void> TarloAudioHandler::skipToQueueItem(int index)
{
    transport_.countUserCommand();
    loading_.resetSkipCount();
    transport_.resetHealthyPlay();
    co_await playFromIndex(index);
}

QCoro::Task<void> TarloAudioHandler::playFromIndex(int index)
{
    const QStringList ids = queue_.songIds();
    if (index < 0 || index >= ids.size()) {
        co_return;
    }
    diagnostics_.supersedeStartupTrace();
    const auto decision = navigation_.beginIntent(index);
    navigateTo(decision, QString::fromUtf8("play from index"), ids, true);
}

QCoro::Task<void> TarloAudioHandler::skip(bool next)
{
    cancelSeekPreview();
    loading_.resetSkipCount();
    transport_.resetHealthyPlay();
    const QStringList ids = queue_.songIds();
    auto entry = currentEntry();
    std::optional<int> anchor = entry.index ? entry.index : player_->currentIndex();
    if (anchor) {
        *anchor += queue_.head().size();
    }
    QList<int> order;
    const auto deckOrder = player_->effectiveIndices();
    if (!loading_.pendingIds() && deckOrder.size() == ids.size()) {
        order = deckOrder;
    } else {
        for (int i = 0; i < ids.size(); ++i) {
            order << i;
        }
    }
    Micros position = currentPosition();
    const Micros duration = durationOf(entry.item);
    if (duration > Micros(0)) {
        position = std::min(position, duration);
    }
    const auto decision = navigation_.decideIntent(anchor, position, order, next, transport_.loopMode() == LoopMode::all);
    if (!disposed_) {
        emit transportVisualCue(navigation_.cue(decision.outcome, published_.snapshot().currentSongId));
    }
    switch (decision.outcome) {
    case PlaybackNavigationOutcome::next:
    case PlaybackNavigationOutcome::previous:
    case PlaybackNavigationOutcome::restart: {
        inputs_.onPersonalRadioProgress(std::nullopt);
        diagnostics_.supersedeStartupTrace();
        const bool desired = transport_.shouldPlay().value_or(player_->playing());
        if (next && decision.target == 0 && transport_.isLastOfShufflePass()) {
            co_await transport_.startNextShufflePass(desired);
            co_return;
        }
        navigateTo(decision, next ? QString::fromUtf8("skip next") : QString::fromUtf8("skip previous"), ids, desired);
        break;
    }
    case PlaybackNavigationOutcome::unavailableNext:
        if (anchor && *anchor == ids.size() - 1) {
            inputs_.onPersonalRadioProgress(std::make_pair(*anchor, ids[*anchor]));
        }
        break;
    case PlaybackNavigationOutcome::unavailablePrevious: break;
    }
}

void TarloAudioHandler::navigateTo(PlaybackNavigationDecision decision, QString reason, QStringList ids,
                                   bool desiredPlaying)
{
    // The current entry started at an offset (a transcoded stream cut at a
    // seek): moving the deck to its start would play from the offset again,
    // so it restarts through the seek path.
    if (decision.target && decision.target == currentLogicalIndex()
        && positionOffsetOf(currentEntry().item) > Micros(0)) {
        navigation_.completeIntent(decision.generation);
        prepareTransport(false, desiredPlaying);
        launchDetached(seek(Micros(0)), QString::fromUtf8("Restart of an offset entry"));
        return;
    }
    // Before the target is shown as loading: a fade handing over would
    // otherwise show the outgoing song again when it is cancelled.
    crossfade_.cancel();
    replayGain_.forgetSmartAlbumContexts();
    const int target = decision.target.value_or(0);
    if (target < 0 || target >= ids.size()) {
        navigation_.completeIntent(decision.generation);
        return;
    }
    const QString targetId = ids[target];
    // A restored queue goes on where it was left when its own song is chosen.
    const Micros startPosition =
        decision.outcome != PlaybackNavigationOutcome::restart && persistence_.pendingRestoreIndex()
                && absoluteIndex(persistence_.pendingRestoreIndex()) == target
            ? persistence_.pendingRestorePosition()
            : Micros(0);
    navigation_.begin(decision.generation);
    transport_.setEndReached(false);
    const int transport = prepareTransport(false, desiredPlaying);
    const int loadGeneration = beginQueueLoad(true, targetId, true, loading_.pendingIds());
    if (!loading_.pendingIds()) {
        if (const auto found = queue_.findNear(queue_.songIds(), targetId, target)) {
            const int windowIndex = *found - int(queue_.head().size());
            if (navigation_.remoteStreamUriAt(windowIndex)) {
                navigation_.raiseSidecarStartIfReady(windowIndex);
            }
        }
    }
    const auto preparedRows = loading_.suppliedRows();
    const int decisionGeneration = decision.generation;
    auto future = lanes_.main().enqueueNavigate([this, decision, reason, ids, desiredPlaying, transport, loadGeneration,
                                             preparedRows, startPosition](OperationToken token) -> QCoro::Task<void> {
        return navigationWork(token, decision, reason, ids, desiredPlaying, transport, loadGeneration, preparedRows,
                              startPosition);
    });
    navigation_.track(future, decisionGeneration);
}

QCoro::Task<void> TarloAudioHandler::navigationWork(OperationToken token, PlaybackNavigationDecision decision,
                                                    QString reason, QStringList ids, bool desiredPlaying,
                                                    int transportGeneration, int loadGeneration,
                                                    std::optional<QList<SongsTableData>> preparedRows,
                                                    Micros startPosition)
{
    const QPointer<TarloAudioHandler> self(this);
    const int target = decision.target.value_or(0);
    const QString targetId = ids[target];
    std::optional<QueueRestorePoint> restorePoint;
    std::exception_ptr failure;
    auto checkpoint = [&] {
        if (!self || token.isCancelled() || loadGeneration != loading_.generation()) {
            throw OperationCancelledException();
        }
    };
    // The rows this navigation loads, for a reload after a time-out.
    std::optional<QList<SongsTableData>> loadedRows;
    int loadedTarget = target;
    bool timedOut = false;
    bool confirmed = false;
    auto confirmSelection = [&] {
        if (confirmed || loadGeneration != loading_.generation() || !navigation_.confirm(decision.generation)) {
            return;
        }
        confirmed = true;
        persistence_.schedulePersistence(reason);
        publishSnapshot();
    };
    try {
        co_await awaitReady();
        checkpoint();
        std::optional<int> windowIndex;
        std::optional<QList<SongsTableData>> rowsToLoad;
        int loadTarget = target;
        if (!loading_.pendingIds()) {
            QStringList logical = queue_.songIds();
            auto found = queue_.findNear(logical, targetId, target);
            if (!found) {
                throw PlaybackNavigationException(QString::fromUtf8("The selected song is no longer queued."));
            }
            const int head = queue_.head().size();
            if (*found < head && head - *found <= 64) {
                co_await queue_.releasePlayedSongs(head - *found + 32, token);
                checkpoint();
                logical = queue_.songIds();
                found = queue_.findNear(logical, targetId, *found);
                if (!found || *found < queue_.head().size()) {
                    throw PlaybackNavigationException(QString::fromUtf8("The selected song is no longer available."));
                }
            }
            const int h = queue_.head().size();
            const int n = queue_.window().size();
            const bool inStep = queue_.matchesDeck(*player_);
            if (inStep && *found >= h && *found < h + n) {
                windowIndex = *found - h;
            } else if (inStep && *found >= h + n && *found - h - n <= 63) {
                const int d = *found - h - n;
                const auto released = co_await queue_.releaseDeferredTail(d + 33, token);
                checkpoint();
                for (int k = d; k < released.size(); ++k) {
                    if (released[k]) {
                        windowIndex = n + *released[k];
                        break;
                    }
                }
                if (!windowIndex) {
                    throw PlaybackNavigationException(QString::fromUtf8("The selected song is no longer available."));
                }
            } else {
                const auto entries = queue_.entries();
                const auto rows = co_await loading_.loadSongRows(entries);
                checkpoint();
                QList<SongsTableData> found2;
                QStringList missing;
                std::optional<int> newTarget;
                for (int i = 0; i < rows.size(); ++i) {
                    if (!rows[i]) {
                        missing << entries[i].songId;
                        continue;
                    }
                    if (i == *found) {
                        newTarget = int(found2.size());
                    }
                    found2 << *rows[i];
                }
                if (!newTarget) {
                    throw PlaybackNavigationException(QString::fromUtf8("The selected song is no longer available."));
                }
                QueueRestorePoint point;
                point.head = queue_.head().items();
                point.window = queue_.window().items();
                point.tail = queue_.tail().items();
                point.windowIndex = player_->currentIndex();
                point.playing = player_->playing();
                point.position = player_->position();
                point.missingSongIds = missing;
                restorePoint = point;
                loading_.setAnchor(TarloQueueReplacementMetadataAnchor{*newTarget, loading_.toQueueItem(found2[*newTarget])});
                setMediaItem(loading_.anchor()->item);
                QStringList foundIds;
                for (const auto& row : found2) {
                    foundIds << row.id;
                }
                loading_.setPendingIds(foundIds);
                publishSnapshot();
                rowsToLoad = found2;
                loadTarget = *newTarget;
            }
        } else {
            if (preparedRows && !preparedRows->isEmpty()) {
                rowsToLoad = preparedRows;
            } else {
                rowsToLoad = co_await inputs_.libraryDao->getSongsByIds(ids);
            }
            checkpoint();
            if (rowsToLoad->size() < ids.size()) {
                throw PlaybackNavigationException(QString::fromUtf8("A queued song is no longer available."));
            }
        }
        if (rowsToLoad) {
            loadedRows = rowsToLoad;
            loadedTarget = loadTarget;
        }
        if (!rowsToLoad) {
            // Deck path.
            const int wi = co_await navigation_.sidecarSwapBeforeNavigation(*windowIndex, token, loadGeneration,
                                                                transportGeneration);
            checkpoint();
            windowIndex = wi;
            PlaybackDeck* deck = player_.get();
            const QString songId = queue_.window()[wi].id;
            // An idle deck (stopped, or failed) has nothing loaded: moving its
            // index loads nothing, so its playlist is set anew as well.
            const bool idleDeck = deck->processingState() == ProcessingState::idle;
            if (deck->processingState() != ProcessingState::loading) {
                {
                    std::function<QCoro::Task<void>()> moveToEntry = [this, wi] { return navigation_.seekToIndexAndWait(wi); };
                    const auto limit = navigation_.remoteStreamUriAt(wi) ? timeouts_.remoteSourceLoad : timeouts_.deckCommand;
                    PlayerOperationOptions moveOptions = {.timeout = limit, .songId = songId};
                    co_await loading_.runPlayerOperation(std::move(moveToEntry), loadGeneration, QString::fromUtf8("manual queue navigation"), std::move(moveOptions));
                }
                checkpoint();
            }
            const bool sameDeck = deck == player_.get();
            deck = player_.get();
            const ProcessingState state = deck->processingState();
            if (state == ProcessingState::loading || state == ProcessingState::idle || (idleDeck && sameDeck)
                || deck->currentIndex() != wi) {
                const auto sequence = deck->sequence();
                if (sequence.isEmpty() || wi >= sequence.size()) {
                    throw PlaybackNavigationException(QString::fromUtf8("Playback source is unavailable for navigation."));
                }
                {
                    std::function<QCoro::Task<void>()> stopLoading = [deck] { return deck->stop(); };
                    PlayerOperationOptions stopOptions = {.timeout = timeouts_.deckCommand, .songId = songId};
                    co_await loading_.runPlayerOperation(std::move(stopLoading), loadGeneration, QString::fromUtf8("manual navigation stop loading"), std::move(stopOptions));
                }
                checkpoint();
                {
                    std::function<QCoro::Task<void>()> reloadSources = [deck, sequence, wi] { return deck->setAudioSources(sequence, wi, Micros(0), true); };
                    const auto limit = navigation_.remoteStreamUriAt(wi) ? timeouts_.remoteSourceLoad : timeouts_.playerOperation;
                    PlayerOperationOptions reloadOptions = {.timeout = limit, .songId = songId, .extendWhileDownloading = true};
                    const QString kind = queue_.window()[wi].extras.value(QString::fromUtf8("sourceKind")).toString();
                    const bool remote = kind == QLatin1String("directStream") || kind == QLatin1String("lockCachedStream");
                    try {
                        co_await loading_.runPlayerOperation(std::move(reloadSources), loadGeneration, QString::fromUtf8("manual navigation reload"), std::move(reloadOptions));
                    } catch (const OperationCancelledException&) {
                        throw;
                    } catch (const PlaybackLoadTimeoutException&) {
                        throw;
                    } catch (...) {
                        if (!self) {
                            throw OperationCancelledException();
                        }
                        // The navigation ends, and the recovery ladder takes
                        // the song over (a file that no longer opens is
                        // skipped there).
                        const bool openable = remote || kind == QLatin1String("file");
                        const bool onDeck = openable && player_.get() == deck && deck->currentIndex() == wi;
                        if (!handOverUnopenedStream(onDeck, songId)) {
                            throw;
                        }
                    }
                }
                checkpoint();
            }
        } else {
            const auto prepared = co_await loading_.loadSelectedSong(desiredPlaying, loadGeneration, *rowsToLoad, loadTarget,
                                                            token, startPosition);
            checkpoint();
            if (desiredPlaying && transportGeneration == transport_.generation() && !recovery_.isIdleAfterFailure()) {
                launchDetached(playWithFocus(), QString::fromUtf8("Navigation start"));
            }
            const auto entry = currentEntry();
            if (entry.item && entry.index && prepared && entry.item->id == prepared->item.id
                && *entry.index + int(queue_.head().size()) == loadTarget) {
                confirmSelection();
            }
            QStringList loadIds;
            for (const auto& row : *rowsToLoad) {
                loadIds << row.id;
            }
            co_await persistence_.persistQueueSelection(QString::fromUtf8("logical queue selection"), loadIds, loadTarget,
                                           loadGeneration);
            checkpoint();
            if (prepared && rowsToLoad->size() > 1) {
                co_await loading_.loadRemainingQueue(rowsToLoad->size() > window_.windowingThreshold, loadGeneration, true,
                                            *rowsToLoad, loadTarget, *prepared, token);
                checkpoint();
            }
            windowIndex = -1;
            if (prepared) {
                // A song queued twice: the copy at the target's place, not
                // the first one.
                const QStringList windowIds = queue_.windowIds();
                const int expected = std::clamp(loadTarget - int(queue_.head().size()), 0,
                                                std::max(int(windowIds.size()) - 1, 0));
                windowIndex = LogicalQueue::findNear(windowIds, prepared->item.id, expected).value_or(-1);
            }
        }
        checkpoint();
        if (restorePoint && !restorePoint->missingSongIds.isEmpty()) {
            reportDroppedSongs(restorePoint->missingSongIds, QueueDropReason::rebuild);
        }
        bool ok = false;
        if (!rowsToLoad) {
            ok = player_->currentIndex() == windowIndex;
        } else {
            const auto entry = currentEntry();
            ok = windowIndex && *windowIndex >= 0 && entry.index == windowIndex && entry.item
                && entry.item->id == queue_.window()[*windowIndex].id;
        }
        if (!ok) {
            throw PlaybackNavigationException(QString::fromUtf8("Player did not confirm the requested queue entry."));
        }
        if (navigation_.intent().generation() != decision.generation) {
            co_return;
        }
        if (desiredPlaying && transportGeneration == transport_.generation() && !player_->playing()
            && !recovery_.isIdleAfterFailure()) {
            launchDetached(playWithFocus(), QString::fromUtf8("Navigation start"));
        }
        confirmSelection();
        finishQueueLoad(loadGeneration);
        recovery_.scheduleOffsetRepair();
        if (!rowsToLoad && windowIndex && *windowIndex >= 0 && *windowIndex < queue_.window().size()
            && positionOffsetOf(queue_.window()[*windowIndex]) > Micros(0)) {
            launchDetached(seek(Micros(0)), QString::fromUtf8("Start of an offset entry"));
        }
    } catch (const OperationCancelledException&) {
        if (self && !disposed_ && !token.isCancelled() && loadGeneration == loading_.generation()) {
            failure = std::current_exception();
        }
    } catch (const PlaybackLoadTimeoutException&) {
        if (!self || loadGeneration != loading_.generation()) {
            co_return;
        }
        timedOut = true;
    } catch (...) {
        if (self && loadGeneration == loading_.generation()) {
            failure = std::current_exception();
        }
    }
    if (timedOut) {
        navigation_.timedOut(decision.generation);
        const bool playing = transport_.shouldPlay().value_or(desiredPlaying);
        // The library returns only its own songs: a queue holding outside
        // songs is reloaded from the rows the engine keeps, so that they
        // stay queued.
        bool outside = std::any_of(ids.begin(), ids.end(), [this](const QString& id) {
            return isExternalCatalogId(id) || queue_.knownSongRows().contains(id);
        });
        if (loadedRows) {
            outside = outside || std::any_of(loadedRows->begin(), loadedRows->end(), [](const SongsTableData& row) {
                return catalogSourceFor(row.isExternal, row.id) == CatalogSource::external;
            });
        }
        if (outside && !loadedRows) {
            const auto entries = queue_.entries();
            QStringList logicalIds;
            for (const auto& entry : entries) {
                logicalIds << entry.songId;
            }
            const auto rows = co_await loading_.loadSongRows(entries);
            if (!self || loadGeneration != loading_.generation()) {
                co_return;
            }
            const int at = queue_.findNear(logicalIds, targetId, target).value_or(0);
            QList<SongsTableData> found;
            int before = 0;
            for (int i = 0; i < rows.size(); ++i) {
                if (!rows[i]) {
                    continue;
                }
                if (i < at) {
                    ++before;
                }
                found << *rows[i];
            }
            if (!found.isEmpty()) {
                loadedRows = found;
                // A target gone meanwhile: the next song that remains, or the
                // last one.
                loadedTarget = std::min(before, int(found.size()) - 1);
            }
        }
        if (outside && loadedRows) {
            launchDetached(loadQueueRows(*loadedRows, playing, false, true, std::nullopt, loadedTarget),
                           QString::fromUtf8("Navigation fallback"));
        } else {
            launchDetached(loadQueueIds(ids, playing, false, true, target, std::nullopt),
                           QString::fromUtf8("Navigation fallback"));
        }
        co_return;
    }
    if (failure) {
        // Still on the lane: the queue goes back before newer work runs.
        co_await failNavigation(restorePoint, decision.generation, loadGeneration, targetId, failure);
    }
}

QCoro::Task<void> TarloAudioHandler::failNavigation(std::optional<QueueRestorePoint> point, int decisionGeneration,
                                                    int loadGeneration, QString targetId, std::exception_ptr error)
{
    const QPointer<TarloAudioHandler> self(this);
    if (point) {
        loading_.clearAnchor();
        loading_.clearEditAnchor();
        loading_.clearPendingIds();
        const bool same = point->head.size() == queue_.head().size() && point->tail.size() == queue_.tail().size()
            && LogicalQueue::idsOf(point->window) == queue_.windowIds();
        if (!same) {
            restoreQueuePoint(*point);
            co_await recovery_.recoverQueue(point->windowIndex, point->playing, point->position);
            if (!self) {
                co_return;
            }
        }
    }
    navigation_.completeIntent(decisionGeneration);
    finishQueueLoad(loadGeneration, true, targetId);
    AppLogger::warning(playbackWarning(QString::fromUtf8("Manual navigation failed: "), error));
}

} // namespace tarlo
