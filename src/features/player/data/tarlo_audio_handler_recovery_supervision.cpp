// Stall and progress supervision after every event of the main deck: stalled
// and starved streams (the recovery group's watches), premature stream ends
// and the completed state.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }

// An item without this extra yields an empty string, which isRemoteKind rejects, so such an item
// is treated as not remote.
QString kindOf(const PlaybackQueueItem& item) { return item.extras.value(QStringLiteral("sourceKind")).toString(); }

// For any other kind the stall watch is cancelled and detectPrematureStreamEnd returns false.
bool isRemoteKind(const QString& kind)
{
    return kind == QLatin1String("lockCachedStream") || kind == QLatin1String("directStream");
}
} // namespace

// ---------------------------------------------------------------- the stall and starvation watches

QString PlaybackRecovery::recoveryKey(const QString& songId) const
{
    // The generation in front gives a song a fresh start under a new transport. Song "a7" under
    // generation 3 has the key "3:a7"; at generation 4 its earlier retry and long-stall marks no
    // longer match.
    return QString::number(deps_.transportGeneration()) + QLatin1Char(':') + songId;
}

// The position noted comes from the event itself, whereas checkProgress reads the live position
// from the main deck again. Completion is judged last, after the watches have been brought up to
// date.
void PlaybackRecovery::supervisionOnDeckEvent(PlaybackDeck* deck)
{
    const Micros position = deck->playbackEvent().updatePosition;
    noteProgress(position);
    // An idle event leaves the flag as it is; any other state shows that the deck has come back to
    // life.
    if (deck->processingState() != ProcessingState::idle) {
        idleAfterFailure_ = false;
    }
    checkProgress();
    if (deck->processingState() == ProcessingState::completed) {
        // A station's end starts radio recovery and never reaches handleCompletion, which would
        // move on in the queue.
        if (deps_.station()) {
            beginRadioRecovery(QString::fromUtf8("station stream ended"), true);
            return;
        }
        handleCompletion();
    }
}

// Can run as often as events arrive: a stall watch that still fits is left alone, and one whose
// conditions have gone is cancelled, so timers do not pile up.
void PlaybackRecovery::checkProgress()
{
    if (deps_.isDisposed()) {
        return;
    }
    if (deps_.radioPlaying()) {
        checkRadioProgress();
        return;
    }
    PlaybackDeck* deck = deps_.mainDeck();
    // A hold left by a failed seek would stop the watches below. It is offered for release first,
    // with the position the deck is playing at, and the next condition reads it again.
    if (deps_.seekFailureHold() && !deps_.seekPending() && deck->playing()) {
        deps_.releaseSeekHoldPast(deck->position());
    }
    // In these phases silence is expected or another path is already at work on the source. Both
    // watches stop, so that they cannot launch a competing restart.
    if (deps_.isLoading() || deps_.placingIds() || deps_.seekPending() || deps_.seekFailureHold() || recoveryInProgress_
        || deps_.windowItems().isEmpty()) {
        cancelStallTimers();
        return;
    }
    const auto item = deps_.currentItem();
    const std::optional<QString> songId = item ? std::optional<QString>(item->id) : std::nullopt;
    checkStarvation(songId);
    // The deck is fetched again because checkStarvation may just have launched a restart of the
    // source.
    deck = deps_.mainDeck();
    const ProcessingState state = deck->processingState();
    const QString kind = item ? kindOf(*item) : QString();
    if (!songId || !isRemoteKind(kind) || (state != ProcessingState::loading && state != ProcessingState::buffering)) {
        cancelStallTimer();
        return;
    }
    const Micros position = deck->position();
    // An unknown buffer counts as zero and so can still pass the first-byte test below.
    const Micros buffered = deck->bufferedPosition().value_or(Micros(0));
    // The watch belongs to one song, position and buffer. If the buffer grows from 2 s to 3 s, the
    // stream is still delivering, so the old watch is cancelled and a new one starts with the full
    // timeout.
    if (stallWatching(songId, position, buffered)) {
        return;
    }
    cancelStallTimer();
    const QString key = recoveryKey(*songId);
    // A direct stream that has not delivered its first byte gets one long
    // allowance per song and transport generation.
    const bool firstByte = positionOffsetOf(item) == Micros(0)
        && kind == QLatin1String("directStream") && position == Micros(0) && buffered == Micros(0)
        && !longStallUsed(key);
    // The object may be destroyed before the timer fires. The guarded pointer is null then, and
    // the callback returns before it touches a member.
    const QPointer<PlaybackRecovery> self(this);
    watchStall(*songId, position, buffered, firstByte ? deps_.timeouts.firstByteStall : deps_.timeouts.stallTimeout,
               [this, self, key, firstByte] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        // The allowance is spent when the long timeout runs out, not when it is granted, so a
        // stream that delivers in time does not use it up.
        if (firstByte) {
            useLongStall(key);
        }
        deps_.recordAnomaly(text("stall"), {});
        launchDetached(deps_.restartCurrentSource(text("remote playback stalled")), text("Stalled stream recovery"));
    });
}

// Tells whether the deck could be short of data although the complete file is at hand, in which
// case a restart can help. A key that was already retried no longer qualifies, which prevents a
// loop of restarts.
bool PlaybackRecovery::starvationQualifies(const QString& songId)
{
    const auto current = deps_.currentItem();
    // The grace timer asks with the id it was started for; if another song has become current
    // meanwhile, the answer is no.
    if (!current || current->id != songId) {
        return false;
    }
    const PlaybackQueueItem& item = *current;
    const auto duration = item.duration;
    PlaybackDeck* deck = deps_.mainDeck();
    // An unknown duration does not disqualify the song. A known one must lie beyond the position,
    // so buffering at the very end is not taken for starvation.
    return kindOf(item) == QLatin1String("directStream") && deck->playing() && PlaybackSeek::sidecarCacheComplete(item)
        && positionOffsetOf(item) == Micros(0) && !deps_.crossfadeActive()
        && (!duration || deck->position() < *duration) && !retried(recoveryKey(songId));
}

void PlaybackRecovery::checkStarvation(const std::optional<QString>& songId)
{
    if (!songId || !starvationQualifies(*songId)) {
        cancelProgressTimer();
        return;
    }
    // Leaving the buffering state does not cancel a running timer, so short bursts of sound
    // between two waits do not start the grace time over.
    if (deps_.mainDeck()->processingState() != ProcessingState::buffering) {
        return;
    }
    const QString key = recoveryKey(*songId);
    // A new song or transport generation must not inherit the time counted for the previous key.
    if (starvationKey_ != key) {
        cancelProgressTimer();
    }
    // Set when a grace time ran out while the deck was not buffering. The next buffering then
    // restarts the source at once, without a second wait.
    if (starved_) {
        launchDetached(deps_.restartCurrentSource(text("stream starved, file complete")), text("Starved stream recovery"));
        return;
    }
    starvationKey_ = key;
    if (starvationTimerActive()) {
        return;
    }
    const QPointer<PlaybackRecovery> self(this);
    const QString id = *songId;
    startStarvationTimer(deps_.timeouts.bufferingGrace, [this, self, id] {
        if (!self || deps_.isDisposed()) {
            return;
        }
        // Song, play state or offset may have changed during the grace time, so the conditions are
        // tested again before a restart.
        if (!starvationQualifies(id)) {
            return;
        }
        if (deps_.mainDeck()->processingState() == ProcessingState::buffering) {
            launchDetached(deps_.restartCurrentSource(text("stream starved, file complete")),
                           text("Starved stream recovery"));
        } else {
            starved_ = true;
        }
    });
}

// ---------------------------------------------------------------- the completed state

void PlaybackRecovery::handleCompletion()
{
    // The completed state can be reported by several events. completionInProgress_ stays set until
    // the chosen action has ended, so a repeated event does not start a second one meanwhile.
    if (completionInProgress_ || deps_.nextPassRunning() || deps_.crossfadeActive() || deps_.radioPlaying()
        || deps_.placingIds() || deps_.isLoading() || deps_.isDisposed()) {
        return;
    }
    const PlaybackEvent e = deps_.mainDeck()->playbackEvent();
    if (e.processingState != ProcessingState::completed || deps_.shouldPlay() == false) {
        return;
    }
    // An event of the marker's generation with a position below one second, say 0.4 s, counts as
    // an echo of the restart. At the marked index it is dropped; at another index it is handled
    // and the marker stays. A position of 1.2 s or a newer generation clears the marker, and
    // handling goes on.
    if (const auto& marker = deps_.restartMarker()) {
        const bool echo = marker->second == deps_.transportGeneration() && e.updatePosition <= Micros(999'999);
        if (echo && e.currentIndex == marker->first) {
            return;
        }
        if (!echo) {
            deps_.clearRestartMarker();
        }
    }
    // Must come before the move to the next song, since a stream cut short is resumed at its
    // position instead of being counted as finished.
    if (detectPrematureStreamEnd(e)) {
        return;
    }
    const auto current = deps_.currentLogicalIndex();
    if (!current) {
        return;
    }
    const int n = deps_.queueLength();
    const bool last = *current == n - 1;
    // Loop mode all is not enough by itself: there must also be songs held back at the head or
    // shuffle must be on. Otherwise the last song ends without an action from here.
    const bool wrap =
        last && deps_.loopMode() == LoopMode::all && (deps_.deferredHeadSize() > 0 || deps_.shuffleEnabled());
    if (last && !wrap) {
        return;
    }
    completionInProgress_ = true;
    const auto duration = deps_.mainDeck()->duration();
    // A song that ends early and far from its known length counts as failed. With 3 s of healthy
    // play, position 3 s and a length of 200 s, 3 + 5 < 200 holds and the item is skipped. At
    // position 196 s, 201 < 200 fails and the end is genuine.
    const bool premature = !wrap && duration && deps_.healthyPlayTime() <= Micros(4'999'999)
        && e.updatePosition + Micros(5'000'000) < *duration;
    if (!premature) {
        deps_.resetHealthyPlay();
    }
    const int index = *current;
    std::function<QCoro::Task<void>()> action;
    if (premature) {
        // A single song has no order to reshuffle, so with shuffle on and n equal to 1 the wrap
        // falls through to a plain replay from index 0.
        action = [this, index] { return skipFailedItem(index, true); };
    } else if (wrap && deps_.shuffleEnabled() && n >= 2) {
        action = [this] { return deps_.startNextShufflePass(true); };
    } else {
        // In a queue of five, index 2 leads to 3, and index 4 with a wrap leads to 0.
        const int target = wrap ? 0 : index + 1;
        action = [this, target] { return deps_.playFromIndex(target); };
    }
    launchDetached(runCompletionAction(std::move(action)), text("Completed-state action"));
}

// Clears completionInProgress_ once the action has ended, whether it failed or not; a flag left
// set would block the handling of every later completion. The error is passed on only after that.
QCoro::Task<void> PlaybackRecovery::runCompletionAction(std::function<QCoro::Task<void>()> action)
{
    const QPointer<PlaybackRecovery> self(this);
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        completionInProgress_ = false;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// ---------------------------------------------------------------- the stream cut short

bool PlaybackRecovery::detectPrematureStreamEnd(const PlaybackEvent& e)
{
    // False leaves the end to the normal course. True means that a recovery has been launched and
    // completionInProgress_ is set, so the caller must not move on.
    if (deps_.isDisposed() || deps_.applyingQueue() || e.processingState == ProcessingState::idle
        || e.processingState == ProcessingState::loading) {
        return false;
    }
    // The main lane is busy but no navigation target is known yet. The loading flags do not stop
    // the detection in this case; recoverPrematureEnd waits for its turn on the lane instead.
    const bool navigationWaiting = deps_.mainLane.isBusy() && !deps_.navigationTarget();
    if ((deps_.isLoading() || deps_.placingIds()) && !navigationWaiting) {
        return false;
    }
    // A deck handing over to the crossfade target has moved on by design.
    if (deps_.seekPending() || recoveryInProgress_ || deps_.crossfadeActive() || deps_.crossfadeHandOver()
        || deps_.radioPlaying() || deps_.shouldPlay() == false) {
        return false;
    }
    // Without a transcode offset the stream could not be resumed at the cut, so the end is
    // accepted as it is.
    if (!deps_.supportsTranscodeOffset()) {
        return false;
    }
    PlaybackDeck* deck = deps_.mainDeck();
    const auto sequence = deck->sequence();
    const std::optional<IndexEventRecord>& indexEvent = deps_.indexEvent();
    if (!e.currentIndex || *e.currentIndex < 0 || *e.currentIndex >= sequence.size() || !indexEvent) {
        return false;
    }
    const int index = *e.currentIndex;
    if (!navigationWaiting && indexEvent->index != index) {
        return false;
    }
    // An event no newer than the last transport change tells nothing about the present stream.
    if (const auto& changed = deps_.lastTransportChange(); changed && e.updateTime <= *changed) {
        return false;
    }
    // The source is compared by identity, because after an edit of the queue the same index can
    // stand for another song.
    if (indexEvent->source != sequence[index]) {
        return false;
    }
    // An event older than the index event could still carry the previous song's position, so the
    // index event's own position is used then.
    const Micros position = e.updateTime < indexEvent->updateTime ? indexEvent->updatePosition : e.updatePosition;
    const PlaybackQueueItem item = indexEvent->item;
    const bool transcoded = item.extras.value(text("transcodingApplied")).toBool();
    // An untranscoded stream started at offset zero is left alone. A duration is required because
    // the cut is measured against it.
    if (!isRemoteKind(kindOf(item)) || !(transcoded || positionOffsetOf(item) != Micros(0))
        || isExternalCatalogId(item.id) || !item.duration) {
        return false;
    }
    // More than 10 s must be missing. For a song of 240 s, an end at 180 s is recovered, while one
    // at 230 s or later counts as normal. A key already retried is refused, so a stream that is
    // cut again is not resumed without end.
    if (position < Micros(0) || position + Micros(10'000'000) >= *item.duration || retried(recoveryKey(item.id))) {
        return false;
    }
    const auto source = indexEvent->source;
    // The record holds the exact source, by which recoverPrematureEnd later tells whether this cut
    // is still the one to repair. It must be in place before the recovery is launched.
    prematureEnd_ = PrematureEndRecord{item, deps_.shouldPlay(), source, false};
    completionInProgress_ = true;
    std::function<QCoro::Task<void>()> pause = [deck] { return deck->pause(); };
    // The values are handed over as parameters, not captures: a coroutine keeps its parameters in
    // its frame, while the temporary lambda with its captures would be gone after the first
    // suspension.
    auto pausing = share(
        [](PlaybackRecovery* self, std::function<QCoro::Task<void>()> op, int generation,
           QString songId) -> QCoro::Task<void> {
            // A failed pause is only logged, so the recovery that receives pausing does not fail
            // because of it.
            try {
                co_await self->deps_.runDeckCommand(std::move(op), generation, text("pause premature transcode EOF"),
                                                    std::move(songId));
            } catch (...) {
                AppLogger::debug(QString::fromUtf8("Pause before transcode recovery failed: ")
                                 + errorText(std::current_exception()));
            }
        }(this, std::move(pause), deps_.loadGeneration(), item.id));
    launchDetached(recoverPrematureEnd(item, source, index, position, navigationWaiting, pausing),
                   text("Premature stream end recovery"));
    return true;
}

// Waits for a queued navigation if there is one, evicts the cut cache if the kind has one, then
// restarts the source at the cut. After each of these waits the state is tested again, and the
// closing steps run on failure too as long as the object exists.
QCoro::Task<void> PlaybackRecovery::recoverPrematureEnd(PlaybackQueueItem item,
                                                        std::shared_ptr<IndexedAudioSource> source, int deckIndex,
                                                        Micros position, bool navigationWaiting,
                                                        Completer<Unit> pausing)
{
    const QPointer<PlaybackRecovery> self(this);
    PlaybackDeck* deck = deps_.mainDeck();
    const int seekAtStart = deps_.seekGeneration();
    const int loadAtStart = deps_.loadGeneration();
    // The closing steps use this test without the record, which may have been dropped by then.
    auto unchanged = [&] {
        return deps_.seekGeneration() == seekAtStart && deps_.loadGeneration() == loadAtStart
            && deps_.mainDeck() == deck;
    };
    // Edits may have moved the cut source on the deck since it was seen:
    // it is followed to where it is now.
    auto stale = [&] {
        if (!unchanged() || !prematureEnd_ || prematureEnd_->source != source) {
            return true;
        }
        const auto sequence = deps_.mainDeck()->sequence();
        const qsizetype at = sequence.indexOf(source);
        if (at < 0 || !sequence[at]->tag.canConvert<PlaybackQueueItem>()
            || sequence[at]->tag.value<PlaybackQueueItem>().id != item.id) {
            return true;
        }
        // If the cut source was at index 2 and a song was inserted before it, the restart below
        // must use 3.
        deckIndex = int(at);
        return false;
    };
    std::exception_ptr failure;
    try {
        // The empty edit only takes a place on the main lane; once it has run, the recovery's turn
        // has come.
        if (navigationWaiting) {
            auto waited = deps_.mainLane.enqueueEdit([](OperationToken t) -> QCoro::Task<void> {
                t.throwIfCancelled();
                co_return;
            });
            co_await waited.wait();
            if (!self) {
                co_return;
            }
        }
        bool go = !stale();
        // The cut stream's rolling cache is evicted before the restart. A failure here is logged
        // and the recovery still goes ahead, provided the cut is not stale by then.
        if (go && kindOf(item) == QLatin1String("lockCachedStream")) {
            std::exception_ptr evictionFailure;
            try {
                co_await deps_.evictCutRollingCache(item.id);
            } catch (...) {
                evictionFailure = std::current_exception();
            }
            if (!self) {
                co_return;
            }
            if (evictionFailure) {
                AppLogger::warning(playbackWarning(QString::fromUtf8("Evicting the cut rolling cache failed: "),
                                                   evictionFailure));
            }
            go = !stale();
        }
        if (go) {
            co_await recoverRemoteSource(deps_.shouldPlay(), deckIndex, position, text("premature transcode EOF"),
                                         item.id, deps_.transportGeneration(), item, pausing);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    const SeekHandle& pendingSeek = deps_.pendingSeek();
    // The record is dropped before onIndexEvent(), so that call no longer finds a cut in progress.
    // It stays while a seek for the same song is pending.
    if (prematureEnd_ && prematureEnd_->item.id == item.id && !(pendingSeek && pendingSeek->songId == item.id)) {
        prematureEnd_.reset();
        deps_.onIndexEvent();
    }
    completionInProgress_ = false;
    // Playback resumes after the pause only if no seek, load or change of deck has come in between
    // and playing is still wanted; otherwise the newer action decides.
    if (unchanged() && deps_.shouldPlay() == true && !isIdleAfterFailure()
        && deps_.mainDeck()->processingState() != ProcessingState::completed) {
        deps_.playDetached(text("Playback after premature stream end"));
    }
    deps_.checkScrobbleThreshold();
    deps_.publishSnapshot();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
