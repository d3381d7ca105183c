#include "features/player/data/tarlo_audio_handler.h"
#include "features/auto/data/android_auto_browse_notifier.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/radio_metadata_service.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/timeout_exception.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_dao.h"
#include "database/daos/play_queue_dao.h"
#include "utils/catalog_source.h"

#include <QSet>

#include <cmath>

namespace tarlo {

namespace {
RepeatModeValue repeatValueOf(LoopMode mode)
{
    switch (mode) {
    case LoopMode::all: return RepeatModeValue::all;
    case LoopMode::one: return RepeatModeValue::one;
    case LoopMode::off: break;
    }
    return RepeatModeValue::none;
}
} // namespace

TarloAudioHandler::~TarloAudioHandler()
{
    disposed_ = true;
    cancelDeckSubscriptions();
    // Deleted now, such a deck would be resumed inside itself once its work
    // ends.
    decks_.leaveBusyRetiredDecks();
    for (auto* deck : {&player_, &secondDeck_}) {
        if (decks_.isBusy(deck->get())) {
            (void)deck->release();
        }
    }
}

// ---------------------------------------------------------------- lifecycle

QCoro::Task<void> TarloAudioHandler::startupQueueRestore()
{
    if (startupRestore_) {
        co_await startupRestore_->wait();
    }
}

QCoro::Task<void> TarloAudioHandler::startup()
{
    AppLogger::info(QString::fromUtf8("Audio handler init: start."));
    const QPointer<TarloAudioHandler> self(this);
    for (PlaybackDeck* deck : {player_.get(), secondDeck_.get()}) {
        if (deck) {
            bool inTime = true;
            try {
                co_await decks_.heldCall(deck, [deck, this] { return deck->setVolume(volume_); },
                                      QString::fromUtf8("init volume"), timeouts_.deckCommand);
            } catch (const TimeoutException&) {
                inTime = false;
            }
            if (!self) {
                co_return;
            }
            if (!inTime) {
                // Start-up goes on; the deck is kept until the call ends.
                AppLogger::warning(QString::fromUtf8("Audio handler init: a deck did not apply the volume in time."));
                continue;
            }
        }
    }
    AppLogger::info(QString::fromUtf8("Audio handler init: user volume applied (%1).").arg(volume_, 0, 'f', 2));
    AppLogger::info(QString::fromUtf8("Audio handler init: audio session integration skipped on this platform."));
    std::exception_ptr settingsFailure;
    try {
        co_await reloadPlaybackSettings();
    } catch (...) {
        settingsFailure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (settingsFailure) {
        AppLogger::warning(
            playbackWarning(QString::fromUtf8("Runtime playback settings apply failed during startup: "), settingsFailure));
    } else {
        AppLogger::info(QString::fromUtf8("Audio handler init: runtime settings applied."));
    }
    reporting_.startScrobbleFlushAtStartup();
    publishSnapshot();
    co_await refreshCarBrowseRoots();
    if (!self) {
        co_return;
    }
    AppLogger::info(QString::fromUtf8("Audio handler init: ready."));
}

QCoro::Task<void> TarloAudioHandler::refreshCarBrowseRoots()
{
    // Nobody browses from a car display on this desktop; the roots are told anyway.
    carBrowse_->notifyAll();
    AppLogger::info(QString::fromUtf8("Android Auto browse roots refresh requested."));
    co_return;
}

QCoro::Task<void> TarloAudioHandler::ready() { co_await ready_->wait(); }

QCoro::Task<void> TarloAudioHandler::awaitReady()
{
    const QPointer<TarloAudioHandler> self(this);
    co_await ready_->wait();
    if (!self) {
        throw OperationCancelledException();
    }
}

QCoro::Task<void> TarloAudioHandler::dispose()
{
    if (!disposeMemo_) {
        disposeMemo_ = share(teardown());
    }
    auto memo = *disposeMemo_;
    co_await memo.wait();
}

void TarloAudioHandler::disposeNow()
{
    if (!disposeMemo_) {
        disposeMemo_ = share(teardown());
    }
    if (!releaseMemo_) {
        releaseMemo_ = share(releaseDecks());
    }
}

QCoro::Task<void> TarloAudioHandler::teardown()
{
    ++disposeRuns_;
    disposed_ = true;
    loading_.clearLoadStartDeckSource();
    // Queued work never starts; running work stops at its next checkpoint
    // and is waited for at the end, before the engine may go.
    lanes_.main().cancelAll();
    lanes_.seek().cancelAll();
    cancelSeekPreview();
    transport_.cancelFocusRetryTimer();
    recovery_.cancelNetworkRetry();
    crossfade_.cancel();
    recovery_.cancelStallTimers();
    persistence_.cancelTimers();
    queue_.cancelReleaseRetry();
    cache_.cancelProbeRetry();
    cache_.dropProbe();
    clearRadioStation();
    radio_.disposeMetadata();
    const QPointer<TarloAudioHandler> self(this);
    if (secondDeck_) {
        PlaybackDeck* second = secondDeck_.get();
        decks_.retire(std::move(secondDeck_));
        std::vector<PlaybackDecks::ClosingCall> calls{[](PlaybackDeck& d) { return d.pause(); },
                                                      [](PlaybackDeck& d) { return d.setVolume(0.0); },
                                                      [](PlaybackDeck& d) { return d.dispose(); }};
        co_await decks_.close(second, std::move(calls), false);
        if (!self) {
            co_return;
        }
    }
    // The last edits' save is written even when the decks' release has
    // already begun beside this teardown.
    co_await persistence_.flushQueuePersistence();
    if (!self) {
        co_return;
    }
    cache_.clearSidecar();
    cancelDeckSubscriptions();
    // A deck already being released no longer tells where the song stood.
    if (!releaseMemo_) {
        co_await persistence_.persistQueue(QString::fromUtf8("dispose handler"), true, false);
        if (!self) {
            co_return;
        }
    }
    if (!releaseMemo_) {
        releaseMemo_ = share(releaseDecks());
    }
    auto release = *releaseMemo_;
    co_await release.wait();
    if (!self) {
        co_return;
    }
    co_await carBrowse_->closeAll();
    // After the decks: a work waiting on one of them ends with its release.
    // A seek only polls the clock and stops at its next poll by itself.
    co_await clock_->completesWithin(lanes_.main().whenDrained(), timeouts_.deckDisposal);
}

QCoro::Task<void> TarloAudioHandler::releaseDecks()
{
    ++deckReleases_;
    const QPointer<TarloAudioHandler> self(this);
    // A deck that does not answer in time is kept, busy, until it does; the
    // engine's end does not wait for it.
    auto stopAndDispose = [] {
        return std::vector<PlaybackDecks::ClosingCall>{[](PlaybackDeck& d) { return d.stop(); },
                                            [](PlaybackDeck& d) { return d.dispose(); }};
    };
    auto mainCalls = stopAndDispose();
    co_await decks_.close(player_.get(), std::move(mainCalls), false);
    if (!self) {
        co_return;
    }
    if (secondDeck_) {
        PlaybackDeck* second = secondDeck_.get();
        decks_.retire(std::move(secondDeck_));
        auto secondCalls = stopAndDispose();
        co_await decks_.close(second, std::move(secondCalls), false);
    }
}

// ---------------------------------------------------------------- published state

std::optional<int> TarloAudioHandler::absoluteIndex(std::optional<int> windowIndex) const
{
    if (!windowIndex) {
        return std::nullopt;
    }
    return *windowIndex + queue_.head().size();
}

Micros TarloAudioHandler::currentPosition() const
{
    if (crossfade_.handoffPending()) {
        return durationOf(crossfade_.state().startItem);
    }
    return persistence_.pendingRestoreIndex() ? persistence_.pendingRestorePosition() : player_->position();
}

bool TarloAudioHandler::desiredPlayState() const
{
    if (transport_.shouldPlay()) {
        return *transport_.shouldPlay();
    }
    if (recovery_.prematureEnd() && recovery_.prematureEnd()->shouldPlay) {
        return *recovery_.prematureEnd()->shouldPlay;
    }
    return player_->playing();
}

bool TarloAudioHandler::shownPlayState() const
{
    // A seek or a premature end pauses the deck for a moment; show what the user wants.
    if (seek_.pendingSeek() || recovery_.prematureEnd()) {
        return desiredPlayState();
    }
    return player_->playing() && !transport_.endReached();
}

Micros TarloAudioHandler::durationOf(const std::optional<PlaybackQueueItem>& item) const
{
    OptMicros own;
    if (item && item->duration && *item->duration >= Micros(1)) {
        own = item->duration;
    }
    OptMicros deck;
    if (player_->duration() && *player_->duration() >= Micros(1)) {
        deck = player_->duration();
    }
    if (radio_.station() && deck) {
        return *deck;
    }
    return own ? *own : deck.value_or(Micros(0));
}

bool TarloAudioHandler::anchorMatchesDeck(const std::optional<TarloQueueReplacementMetadataAnchor>& anchor) const
{
    const auto deckIndex = player_->currentIndex();
    return anchor && deckIndex && anchor->index == *deckIndex && *deckIndex < queue_.window().size()
        && queue_.window()[*deckIndex].id == anchor->item.id;
}

std::shared_ptr<IndexedAudioSource> TarloAudioHandler::mainDeckSourceAt(std::optional<int> index) const
{
    if (!player_ || !index) {
        return nullptr;
    }
    const IndexedSourceList sequence = player_->sequence();
    if (*index < 0 || *index >= sequence.size()) {
        return nullptr;
    }
    return sequence[*index];
}

TarloAudioHandler::CurrentEntry TarloAudioHandler::currentEntry()
{
    // The outgoing song stays shown, as finished, until the decks swap.
    if (crossfade_.handoffPending()) {
        return {crossfade_.state().startItem, crossfade_.state().startIndex};
    }
    // A stream cut short stays current while it is rebuilt, though the deck
    // has already moved on to the next song.
    if (recovery_.prematureEnd() && recovery_.prematureEnd()->source) {
        const auto sequence = player_->sequence();
        const int at = int(sequence.indexOf(recovery_.prematureEnd()->source));
        if (at >= 0) {
            return {recovery_.prematureEnd()->item, at};
        }
    }
    // A queue restored as metadata has nothing on the deck yet.
    if (const auto restored = persistence_.pendingRestoreIndex(); restored && *restored < queue_.window().size()) {
        return {queue_.window()[*restored], *restored};
    }
    // Drop anchors that the deck has caught up with.
    if (!loading_.isLoading() || (player_->processingState() != ProcessingState::idle && loading_.anchor()
                        && loading_.anchor()->item.extras.value(QString::fromUtf8("sourceKind")).isValid())) {
        if (anchorMatchesDeck(loading_.anchor())) {
            loading_.clearAnchor();
        }
    }
    if (loading_.editAnchor()
        && (anchorMatchesDeck(loading_.editAnchor())
            || (player_->currentIndex() && loading_.editAnchorDeckIndex() && *player_->currentIndex() != *loading_.editAnchorDeckIndex()))) {
        loading_.clearEditAnchor();
        loading_.clearEditAnchorDeckIndex();
    }
    if (loading_.isLoading() && loading_.anchor() && loading_.loadingSongId() && loading_.anchor()->item.id == *loading_.loadingSongId()) {
        const auto item = published_.mediaItem() && published_.mediaItem()->id == *loading_.loadingSongId() ? *published_.mediaItem() : loading_.anchor()->item;
        return {item, loading_.anchor()->index - queue_.head().size()};
    }
    const auto& anchor = loading_.anchor() ? loading_.anchor() : loading_.editAnchor();
    if (anchor && !anchorMatchesDeck(anchor)) {
        const int i = anchor->index;
        if (i >= 0 && i < queue_.window().size() && queue_.window()[i].id == anchor->item.id) {
            return {queue_.window()[i], i};
        }
        if (loading_.pendingIds() && i >= 0 && i < loading_.pendingIds()->size() && (*loading_.pendingIds())[i] == anchor->item.id) {
            return {anchor->item, i};
        }
        for (int k = 0; k < queue_.window().size(); ++k) {
            if (queue_.window()[k].id == anchor->item.id) {
                return {queue_.window()[k], k};
            }
        }
    }
    const auto deckIndex = player_->currentIndex();
    if (deckIndex && *deckIndex >= 0 && *deckIndex < queue_.window().size()) {
        return {queue_.window()[*deckIndex], *deckIndex};
    }
    if (published_.mediaItem()) {
        for (int k = 0; k < queue_.window().size(); ++k) {
            if (queue_.window()[k].id == published_.mediaItem()->id) {
                return {queue_.window()[k], k};
            }
        }
        return {published_.mediaItem(), std::nullopt};
    }
    return {};
}

void TarloAudioHandler::setMediaItem(const std::optional<PlaybackQueueItem>& item)
{
    if (published_.mediaItem() == item) {
        return;
    }
    published_.setMediaItem(item);
    refreshCacheState(item);
    // Listeners see the item with its own buffer state, and its cover is
    // asked for before its sidecar download starts.
    emit currentQueueItemChanged(item);
    // Each new form of the item (the load's first one may lack its artwork);
    // a cover already cached costs one existence check.
    if (item && inputs_.artCache) {
        launchDetached(updateArtCacheFile(*item), QStringLiteral("_updateArtCacheFile"));
    }
    // A listener may have made another item current meanwhile.
    if (!disposed_ && published_.mediaItem() == item) {
        cache_.followCurrentItem(item);
    }
}

void TarloAudioHandler::publishMediaQueue()
{
    published_.setMediaQueue(queue_.window().items());
    emit mediaQueueChanged(published_.mediaQueue());
}

void TarloAudioHandler::publishSnapshot()
{
    const bool radio = radio_.isPlaying();
    const auto entry = radio ? CurrentEntry{published_.mediaItem(), std::nullopt} : currentEntry();
    if (!radio
        && ((published_.mediaItem().has_value() != entry.item.has_value())
            || (published_.mediaItem() && entry.item && published_.mediaItem()->id != entry.item->id))) {
        setMediaItem(entry.item);
    }
    PlaybackSnapshot s;
    if (!radio) {
        s.liked = entry.item && entry.item->extras.value(QString::fromUtf8("liked")).toBool();
        s.queueSongIds = queue_.songIds();
        if (entry.item) {
            s.currentSongId = entry.item->id;
        }
        s.currentIndex = absoluteIndex(entry.index);
    }
    s.radioStation = radio_.station();
    s.playing = shownPlayState();
    s.processingState = player_->processingState();
    // A stream waiting for recovery shows as buffering.
    if (recovery_.pendingRecovery() || recovery_.prematureEnd() || recovery_.pendingRadioRecovery()) {
        s.processingState = ProcessingState::buffering;
    } else if (persistence_.pendingRestoreIndex() && !loading_.isLoading()) {
        // A restored queue waits to be loaded: it plays on the first play.
        s.processingState = ProcessingState::ready;
    } else if (holdDeckOnLoadingSong()) {
        s.processingState = ProcessingState::loading;
    }
    if (const SeekHandle& pending = seek_.pendingSeek()) {
        s.pendingSeekTarget = pending->target;
    }
    // With nothing current the idle deck's last times describe no item.
    const bool timed = radio || entry.item.has_value();
    s.position = timed ? currentPosition() : Micros(0);
    s.duration = timed ? durationOf(entry.item) : Micros(0);
    s.bufferedPosition = player_->bufferedPosition().value_or(Micros(0));
    s.shuffleMode = transport_.shuffleEnabled() ? ShuffleModeValue::all : ShuffleModeValue::none;
    s.repeatMode = repeatValueOf(transport_.loopMode());
    s.isLoading = loading_.isLoading();
    // A load begun while a station plays shows its queue once the station has gone.
    s.hasPendingLogicalQueue = !radio && loading_.pendingIds().has_value();
    if (navigation_.intent().active()) {
        s.navigationTargetIndex = navigation_.intent().target();
    }
    s.loadingSongId = loading_.loadingSongId();
    s.failedSongId = loading_.failedSongId();
    const bool changed = !(s == published_.snapshot());
    if (s.currentSongId != published_.snapshot().currentSongId || s.currentIndex != published_.snapshot().currentIndex) {
        cancelSeekPreview();
    }
    published_.setSnapshot(s);
    if (const auto& trace = diagnostics_.startupTrace(); trace && trace->hasAppliedSource() && entry.item
        && entry.item->id == trace->songId && s.processingState == ProcessingState::ready) {
        diagnostics_.markTrace(QString::fromUtf8("playerReady"), true);
    }
    if (changed && !disposed_) {
        diagnostics_.countSnapshot();
        emit snapshotChanged(s);
    }
    broadcastPlaybackState();
}

// ---------------------------------------------------------------- deck events

void TarloAudioHandler::bindDeckStreams()
{
    PlaybackDeck* deck = player_.get();
    transport_.setEndReached(false);
    transport_.clearDeckState();
    // The new deck has buffered nothing yet; the bar must not keep the old
    // deck's extent until it reports, even for the same song.
    cache_.setDeckBufferedPosition(Micros(0));
    cache_.updateBufferState(Micros(0), cache_.currentSongId(), std::nullopt, std::nullopt, true);
    deckConnections_ << connect(deck, &PlaybackDeck::playbackEventChanged, this,
                                [this, deck](const PlaybackEvent& e) { onDeckPlaybackEvent(deck, e); });
    deckConnections_ << connect(deck, &PlaybackDeck::positionDiscontinuity, this,
                                [this, deck](const PositionDiscontinuity& d) { onDeckDiscontinuity(deck, d); });
    deckConnections_ << connect(deck, &PlaybackDeck::currentIndexChanged, this, [this, deck](std::optional<int> i) {
        // Events already queued behind this one are handled first. The deck
        // may have been released by then.
        QMetaObject::invokeMethod(
            this,
            [this, guard = QPointer<PlaybackDeck>(deck), i] {
                if (guard) {
                    onDeckIndex(guard.data(), i);
                }
            },
            Qt::QueuedConnection);
    });
    auto modesChanged = [this, deck](const char* label) {
        if (deck != player_.get() || disposed_) {
            return;
        }
        publishSnapshot();
        persistence_.persistQueueStateNow(QString::fromUtf8(label));
        // Repeat all and shuffle change who the neighbours in play order are.
        launchDetached(sendReplayGainLevels(), QString::fromUtf8("ReplayGain levels after ") + QString::fromUtf8(label));
    };
    deckConnections_ << connect(deck, &PlaybackDeck::loopModeChanged, this,
                                [modesChanged](LoopMode) { modesChanged("loop mode stream update"); });
    deckConnections_ << connect(deck, &PlaybackDeck::shuffleModeEnabledChanged, this,
                                [modesChanged](bool) { modesChanged("shuffle mode stream update"); });
    auto fast = deck->createPositionStream(Micros(200'000), Micros(100'000));
    deckConnections_ << connect(fast.get(), &PositionStream::position, this,
                                [this, deck](Micros p) { onDeckPosition(deck, p); });
    positionStreams_.push_back(std::move(fast));
    deckConnections_ << connect(deck, &PlaybackDeck::errorOccurred, this, [this, deck](const PlayerException& e) {
        if (deck == player_.get()) {
            recovery_.fail(e);
        }
    });
    // The crossfade trigger looks a few times a second.
    auto trigger = deck->createPositionStream(Micros(500'000), Micros(250'000));
    deckConnections_ << connect(trigger.get(), &PositionStream::position, this, [this, deck](Micros) {
        if (deck == player_.get() && !disposed_) {
            cache_.refreshSidecarCaches();
            crossfade_.checkTrigger();
        }
    });
    positionStreams_.push_back(std::move(trigger));
    deckConnections_ << connect(deck, &PlaybackDeck::bufferedPositionChanged, this, [this, deck](Micros position) {
        if (deck == player_.get() && !disposed_) {
            cache_.onDeckBufferedPosition(position);
        }
    });
    // The station's stream titles are read from whichever deck is the main one.
    if (radio_.metadataService()) {
        radio_.restartMetadata();
    }
}

void TarloAudioHandler::cancelDeckSubscriptions()
{
    for (const auto& c : deckConnections_) {
        disconnect(c);
    }
    deckConnections_.clear();
    positionStreams_.clear();
}

void TarloAudioHandler::onDeckPlaybackEvent(PlaybackDeck* deck, const PlaybackEvent& e)
{
    if (deck != player_.get() || disposed_) {
        return;
    }
    transport_.recordIndexEvent(false);
    diagnostics_.notePlaybackEvent(e, deck->playing(), seek_.pendingSeek() != nullptr);
    transport_.noteDeckPlaying(deck->playing());
    if (lanes_.main().isBusy() && !loading_.anchor() && !queue_.matchesDeck(*deck)) {
        if (e.processingState == ProcessingState::completed) {
            recovery_.detectPrematureStreamEnd(e);
        }
        return;
    }
    cache_.updateBridgeFormat();
    const ProcessingState s = e.processingState;
    const auto lastState = transport_.exchangeDeckState(s);
    const bool stateChanged = lastState != s;
    // The completion is handed on first: one the engine takes over (an
    // advance, a wrap) is no end of the queue and shows no pause.
    recovery_.supervisionOnDeckEvent(deck);
    if (deck != player_.get() || disposed_) {
        return;
    }
    if (s == ProcessingState::completed && lastState != ProcessingState::completed && !recovery_.completionInProgress()) {
        const auto duration = deck->duration();
        const Micros position = persistence_.pendingRestoreIndex() ? persistence_.pendingRestorePosition() : deck->position();
        transport_.setEndReached(!duration || position >= *duration - Micros(1'000'000));
    } else if (s != ProcessingState::completed) {
        transport_.setEndReached(false);
    }
    reporting_.checkScrobbleThreshold();
    publishSnapshot();
    if (stateChanged) {
        equalizer_.refreshOnDeckEvent(deck);
    }
}

void TarloAudioHandler::onDeckDiscontinuity(PlaybackDeck* deck, const PositionDiscontinuity& d)
{
    if (deck != player_.get() || disposed_) {
        return;
    }
    diagnostics_.noteDiscontinuity(d, replayOfSameItemExpected());
    if (d.reason != PositionDiscontinuityReason::autoAdvance || !d.event.currentIndex || *d.event.currentIndex < 0
        || *d.event.currentIndex >= deck->sequence().size()) {
        return;
    }
    // A stream cut early in mid-queue shows as an ordinary advance.
    if (recovery_.detectPrematureStreamEnd(d.previousEvent)) {
        return;
    }
    const bool sameItem = d.event.currentIndex == d.previousEvent.currentIndex;
    if (sameItem) {
        // The same item started again: its healthy play restarts.
        transport_.clearLastUpdatePosition();
        transport_.resetHealthyPlay();
    }
    recovery_.onAutoAdvance(*d.event.currentIndex, sameItem);
}

void TarloAudioHandler::onDeckPosition(PlaybackDeck* deck, Micros position)
{
    if (deck != player_.get() || disposed_) {
        return;
    }
    lastPositionEventMs_ = clock_->nowMs();
    // While a stream ended early and is rebuilt, the position shown is the
    // seek's target for that song, else none.
    if (recovery_.prematureEnd()) {
        if (const SeekHandle& pending = seek_.pendingSeek(); pending && pending->songId == recovery_.prematureEnd()->item.id) {
            emit positionChanged(pending->target);
        }
    } else {
        // During a crossfade hand-off the outgoing song shows as finished.
        emit positionChanged(crossfade_.handoffPending() ? currentPosition() : position);
    }
    transport_.recordIndexEvent(false);
    transport_.accountProgress(deck);
    noteAnomalyPosition(deck, position);
    equalizer_.verifyPending(deck);
    recovery_.supervisionOnDeckEvent(deck);
    if (const auto& trace = diagnostics_.startupTrace();
        trace && trace->hasAppliedSource() && deck->playing() && deck->processingState() == ProcessingState::ready) {
        const auto entry = currentEntry();
        if (entry.item && diagnostics_.tracing(entry.item->id)) {
            diagnostics_.noteTracePosition(position);
        }
    }
}

void TarloAudioHandler::onDeckIndex(PlaybackDeck* deck, std::optional<int> index)
{
    if (deck != player_.get() || disposed_ || index != deck->currentIndex() || recovery_.prematureEnd()) {
        return;
    }
    if (crossfade_.handoffPending()) {
        crossfade_.onDeckIndex();
        return;
    }
    diagnostics_.anomalies().noteIndex(index);
    if (loading_.isLoading()) {
        if (deck->processingState() == ProcessingState::idle) {
            transport_.recordIndexEvent(true);
            return;
        }
        if (loading_.anchor()) {
            std::optional<QString> idAt;
            if (index && *index >= 0 && *index < queue_.window().size()) {
                idAt = queue_.window()[*index].id;
            }
            if (!loading_.anchor()->item.extras.value(QString::fromUtf8("sourceKind")).isValid() || idAt != loading_.loadingSongId()) {
                transport_.recordIndexEvent(true);
                return;
            }
        }
    }
    if (lanes_.main().isBusy() && !loading_.anchor() && !queue_.matchesDeck(*deck)) {
        transport_.recordIndexEvent(true);
        return;
    }
    const auto entry = currentEntry();
    if (crossfade_.state().refusal
        && (!entry.index || !entry.item || *crossfade_.state().refusal != qMakePair(*entry.index, entry.item->id))) {
        crossfade_.clearRefusal();
    }
    if (loading_.isLoading() && !loading_.anchor() && entry.item) {
        loading_.setLoadingSongId(entry.item->id);
    }
    // The current entry moved away from the seek's song, or to another copy
    // of it in the queue: the seek was meant for the entry left behind.
    if (const SeekHandle& pending = seek_.pendingSeek(); pending && !loading_.isLoading() && lanes_.main().isIdle() && entry.item
        && (entry.item->id != pending->songId
            || (pending->queueIndex && absoluteIndex(entry.index) != pending->queueIndex))) {
        lanes_.seek().cancelAll();
        seek_.supersedePendingSeek();
    }
    if (entry.item) {
        seek_.keepTargetHintOnlyFor(entry.item->id);
    }
    if (entry.item) {
        setMediaItem(entry.item);
    } else if (queue_.window().isEmpty() || deck->processingState() == ProcessingState::idle) {
        setMediaItem(std::nullopt);
    }
    transport_.recordIndexEvent(true);
    reporting_.setCurrentIndex(entry.item, entry.index);
    publishSnapshot();
    persistence_.schedulePersistence(QString::fromUtf8("current index update"));
    queue_.windowUpkeep();
    applyReplayGainDetached(QString::fromUtf8("current index update"));
    equalizer_.refreshOnDeckEvent(deck);
}

// ---------------------------------------------------------------- queue model

std::optional<int> TarloAudioHandler::currentLogicalIndex()
{
    return absoluteIndex(currentEntry().index);
}

void TarloAudioHandler::applyQueueChange(const QString& label)
{
    // A pending seek follows its song to where the edit moved it, so that a
    // failed seek settles against the right item.
    if (const SeekHandle& pending = seek_.pendingSeek()) {
        const auto entry = currentEntry();
        if (entry.item && entry.item->id == pending->songId) {
            if (const auto index = currentLogicalIndex()) {
                pending->queueIndex = int(*index);
            }
        }
    }
    // The decks pick the mode up again at the next change: a debug line.
    launchDetachedDebug(transport_.applyLoopMode(), QString::fromUtf8("Repeat mode sync after \"") + label + QLatin1Char('"'));
    publishMediaQueue();
    cache_.refreshSidecarCaches();
    // A running load judges the current song and its ReplayGain itself when
    // it ends; the snapshot below makes a new current item the media item.
    if (!loading_.isLoading() && !loading_.pendingIds()) {
        const auto entry = currentEntry();
        reporting_.setCurrentIndex(entry.item, entry.index);
        applyReplayGainDetached(label);
    }
    persistence_.scheduleQueuePersistence(label);
    publishSnapshot();
}

void TarloAudioHandler::reportDroppedSongs(const QStringList& ids, QueueDropReason reason)
{
    if (ids.isEmpty() || disposed_) {
        return;
    }
    emit queueSongsDropped(QueueSongsDropped{ids, reason});
}

} // namespace tarlo
