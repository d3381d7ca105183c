// Transport: play, pause, stop, audio focus, repeat and shuffle.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "utils/catalog_source.h"

namespace tarlo {


// ---------------------------------------------------------------- transport

int TarloAudioHandler::prepareTransport(bool preserveSeek, std::optional<bool> shouldPlay)
{
    // shouldPlay is tested for having a value, not for being true, so pause and stop, which pass
    // false, cancel the preview as play does.
    if (!preserveSeek || shouldPlay) {
        cancelSeekPreview();
    }
    // The hold after a failed seek belongs to that song and that seek.
    if (!preserveSeek || (shouldPlay && !seek_.pendingSeek())) {
        seek_.releaseFailureHold();
    }
    if (!preserveSeek) {
        transport_.resetIndexEvent();
        recovery_.clearPrematureEnd();
        diagnostics_.recordAnomaly(QStringLiteral("transport"));
        // A restore already running for the pending seek keeps both its lane work and the seek;
        // otherwise both go, since the seek belongs to the transport that ends here.
        if (!seek_.restoreRunsForPendingSeek()) {
            lanes_.seek().cancelAll();
            seek_.supersedePendingSeek();
        }
    }
    // These calls drop the recovery state, so a caller that still needs a pending recovery has to
    // copy it before calling, as play() does.
    recovery_.clearOnTransport();
    recovery_.clearPendingRadioRecovery();
    recovery_.clearLastRadioRecovery();
    // The returned generation is what callers compare after each wait: a later command begins
    // another one, and the older coroutine sees the difference and ends.
    return transport_.begin(shouldPlay);
}

// Works through the special cases in order: a recovery in charge, a failed song, a dead station, a
// queue not yet on the decks, a finished queue. Many branches start playback by their own route
// and return; what is left reaches playWithFocus at the end.
QCoro::Task<void> TarloAudioHandler::play()
{
    transport_.setEndReached(false);
    std::optional<qint64> keptDenial;
    // A focus retry of the present transport means playback was already denied once. That time is
    // read before prepareTransport begins a new generation and is put back just before the deck
    // plays.
    if (transport_.focusRetryGeneration() == transport_.generation()) {
        keptDenial = transport_.firstFocusDenialMs();
    }
    // The preparation forgets a waiting stream recovery; its position still
    // says where the song is to go on.
    const std::optional<PendingStreamRecovery> recovery = recovery_.pendingRecovery();
    const int generation = prepareTransport(true, true);
    loading_.resetSkipCount();
    // The handler can be destroyed while this coroutine is suspended. Each check tests self first,
    // because comparing the generation already reads a member.
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || generation != transport_.generation()) {
        co_return;
    }
    co_await startupQueueRestore();
    if (!self || generation != transport_.generation()) {
        co_return;
    }
    // The wish to play was recorded by prepareTransport; the recovery acts on it, so the deck is
    // not started from here.
    if (recoveryDecidesPlay()) {
        publishSnapshot();
        persistence_.schedulePersistence(QString::fromUtf8("play during recovery"));
        co_return;
    }
    // The queue can have moved on during the waits above, so the copied recovery counts only while
    // its song is still the current entry.
    auto recoveryIsForCurrent = [this, &recovery] {
        const auto entry = currentEntry();
        return recovery && entry.item && recovery->songId == entry.item->id;
    };
    // A song stopped after failures plays again through its recovery.
    if (!radio_.station() && !persistence_.pendingRestoreIndex() && !loading_.isLoading() && recovery_.isIdleAfterFailure()) {
        OptMicros at;
        if (recoveryIsForCurrent()) {
            at = recovery->position;
        }
        // Without a matching recovery the position stays empty. A true result means the restart
        // has taken over; on false the missing-file test follows and then the ordinary path.
        if (recovery_.restartSource(true, at)) {
            co_return;
        }
        // A downloaded file that is gone does not come back by opening it
        // again: the song is skipped as when the queue reached it.
        const auto entry = currentEntry();
        if (entry.item && entry.index && PlaybackRecovery::localFileMissing(*entry.item)) {
            co_await recovery_.skipUnopenableFile(*entry.index, QString::fromUtf8("play"));
            co_return;
        }
    }
    if (radio_.station()) {
        const ProcessingState state = player_->processingState();
        // A station's deck that is idle or completed has nothing left to resume, so the stream is
        // set up again under the new generation. In other states the station goes on to the
        // ordinary play below.
        if (state == ProcessingState::idle || state == ProcessingState::completed) {
            recovery_.setPendingRadioRecovery(RadioRecovery{transport_.generation(), clock_->nowMs(), *radio_.station()});
            publishSnapshot();
            co_await recovery_.attemptRadioRecovery();
            co_return;
        }
    }
    // The first song is still being loaded, so there is no window entry to play yet; the wish to
    // play is already set.
    if (!radio_.station() && queue_.window().isEmpty() && loading_.isLoading() && loading_.loadingSongId()) {
        co_return;
    }
    // A queue restored as metadata goes onto the decks through the resume.
    if (!radio_.station() && (queue_.window().isEmpty() || persistence_.pendingRestoreIndex())) {
        const bool resumed = co_await resumeEmptyQueue(generation);
        if (!self || generation != transport_.generation()) {
            co_return;
        }
        // Even a successful resume counts as nothing to play if the window is still empty, unless
        // a station has started in the meantime.
        if (!resumed || (!radio_.station() && queue_.window().isEmpty())) {
            AppLogger::info(QString::fromUtf8("Android Auto resume: play ignored; queue is empty."));
            publishSnapshot();
            publishNoMusicError();
            co_return;
        }
    }
    // At the end of a song the queue moves on if it can: index 2 of 5 skips to 3. Index 4 of 5, or
    // no known index, falls through to the restart from the beginning.
    if (player_->processingState() == ProcessingState::completed && !radio_.station() && !loading_.pendingIds()) {
        const auto current = currentLogicalIndex();
        const int n = queue_.length();
        if (current && *current + 1 < n) {
            co_await skipToQueueItem(*current + 1);
            co_return;
        }
        if (n >= 1) {
            diagnostics_.recordAnomaly(QStringLiteral("restartCompleted"));
            // With a single song there is no new order to draw, so a shuffled queue of one is
            // restarted like an unshuffled one.
            if (transport_.shuffleEnabled() && n >= 2) {
                co_await transport_.startNextShufflePass(true);
                co_return;
            }
            if (!queue_.head().isEmpty()) {
                co_await skipToQueueItem(0);
                co_return;
            }
            // Index 0 of an entry cut at an offset would play from the offset
            // again; the seek path makes it afresh from its start.
            if (current == 0 && positionOffsetOf(currentEntry().item) > Micros(0)) {
                co_await seek(Micros(0));
                co_return;
            }
            co_await decks_.call(player_.get(), [&] { return navigation_.seekToIndexAndWait(0); }, QString::fromUtf8("restart completed queue"));
            if (!self || generation != transport_.generation()) {
                co_return;
            }
            // The second deck is looked up after the wait on the main deck, not before, because it
            // can be replaced meanwhile. It is moved to the same entry so that both decks stand at
            // the start.
            if (PlaybackDeck* second = secondDeck_.get()) {
                co_await commandInactiveDeck(second, [&] { return second->seek(Micros(0), 0); },
                                             QString::fromUtf8("restart completed queue"));
                if (!self || generation != transport_.generation()) {
                    co_return;
                }
            }
        }
    }
    // Started before the play and not awaited. A recovery without a position, or one that was not
    // to resume, leaves the deck where it stands.
    if (recovery && recovery->resumeWhenDone && recovery->position && recoveryIsForCurrent()) {
        launchDetached(seek(*recovery->position), QString::fromUtf8("Resume at the recovery position"));
    }
    transport_.setFirstFocusDenialMs(keptDenial);
    // Detached, since the deck's answer to play can take long and play() has to return to its
    // caller without it.
    launchDetached(playWithFocus(), QString::fromUtf8("Play"));
    persistence_.schedulePersistence(QString::fromUtf8("play"));
}

QCoro::Task<void> TarloAudioHandler::pause()
{
    transport_.countUserCommand();
    diagnostics_.supersedeStartupTrace();
    // The new generation also ends a play() still waiting and disarms a focus retry, as both
    // compare generations before acting.
    const int generation = prepareTransport(true, false);
    crossfade_.cancel();
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || generation != transport_.generation()) {
        co_return;
    }
    co_await decks_.call(player_.get(), [&] { return player_->pause(); }, QString::fromUtf8("pause"));
    // From here only the handler's destruction ends the work; a newer command does not hold back
    // the snapshot or the save.
    if (!self) {
        co_return;
    }
    cache_.updateBridgeFormat();
    publishSnapshot();
    persistence_.schedulePersistence(QString::fromUtf8("pause"));
}

// Differs from pause in that index event, premature end and pending seek are dropped too, and the
// second deck is paused and muted. The queue itself stays.
QCoro::Task<void> TarloAudioHandler::stop()
{
    transport_.countUserCommand();
    diagnostics_.supersedeStartupTrace();
    const int generation = prepareTransport(false, false);
    crossfade_.cancel();
    if (loading_.isLoading()) {
        beginQueueLoad();
    }
    const QPointer<TarloAudioHandler> self(this);
    co_await awaitReady();
    if (!self || generation != transport_.generation()) {
        co_return;
    }
    co_await decks_.call(player_.get(), [&] { return player_->pause(); }, QString::fromUtf8("stop pause"));
    if (!self) {
        co_return;
    }
    if (auto* downloader = inputs_.sidecarDownloader) {
        downloader->stopMeasuring();
    }
    // The second deck may be released or rebuilt while a call waits.
    if (PlaybackDeck* second = secondDeck_.get()) {
        co_await commandInactiveDeck(second, [&] { return second->pause(); }, QString::fromUtf8("stop pause"));
        if (!self) {
            co_return;
        }
        // The pointer is compared again, not dereferenced, because the pause above was a wait
        // during which the deck could be replaced.
        if (secondDeck_.get() == second) {
            co_await commandInactiveDeck(second, [&] { return second->setVolume(0); }, QString::fromUtf8("stop volume"));
            if (!self) {
                co_return;
            }
        }
    }
    publishSnapshot();
    persistence_.schedulePersistence(QString::fromUtf8("stop"));
}

QCoro::Task<void> TarloAudioHandler::setRepeatMode(RepeatModeValue mode)
{
    co_await awaitReady();
    // A prepared offset stream belongs to the order it was made for.
    seek_.cancelSeekPreview();
    // A crossfade of a song into itself makes sense only under repeat one, so leaving that mode
    // cancels it; other crossfades go on.
    if (mode != RepeatModeValue::one && crossfade_.isRepeatOne()) {
        crossfade_.cancel();
    }
    transport_.setRepeatMode(mode);
    co_await transport_.applyLoopMode();
    persistence_.persistQueueStateNow(QString::fromUtf8("set repeat mode"));
    publishSnapshot();
}

QCoro::Task<void> TarloAudioHandler::setShuffleMode(ShuffleModeValue mode)
{
    co_await awaitReady();
    seek_.cancelSeekPreview();
    // Any mode other than `all` turns shuffle off.
    const bool requested = mode == ShuffleModeValue::all;
    try {
        // The change runs as a queue edit, in turn with the other edits. If it is cancelled, the
        // state then in force is still saved and the loop mode applied again.
        LaneAction shuffleEdit = [this, requested](OperationToken token) {
            return transport_.applyShuffle(requested, std::move(token));
        };
        co_await lanes_.runQueueEdit(std::move(shuffleEdit));
    } catch (const OperationCancelledException&) {
    }
    persistence_.persistQueueStateNow(QString::fromUtf8("set shuffle mode"));
    co_await transport_.applyLoopMode();
    publishSnapshot();
}

// The quiet stop counts only for the load it was set in: a marker of 7 no longer matters once the
// load generation is 8. A premature end counts until it is handled.
bool TarloAudioHandler::recoveryDecidesPlay() const
{
    // A quiet stop after a failure, or the rebuild of a stream cut short,
    // decides itself when the deck plays again.
    return (recovery_.quietStopMarker() && *recovery_.quietStopMarker() == loading_.generation()) || (recovery_.prematureEnd() && !recovery_.prematureEnd()->handled);
}

QCoro::Task<void> TarloAudioHandler::playWithFocus(bool lastFocusAttempt)
{
    // Asked again here because the retry timer comes in directly, without the checks of play().
    if (disposed_ || recoveryDecidesPlay()) {
        co_return;
    }
    const int generation = transport_.generation();
    PlaybackDeck* deck = player_.get();
    const QPointer<TarloAudioHandler> self(this);
    try {
        // Nothing else waits for the play; the deck is kept until it answers.
        auto playing = share(deck->play());
        // The play is shared so that the hold on the deck and this coroutine can wait for the same
        // answer.
        decks_.holdUntil(deck, playing);
        co_await playing.wait();
    } catch (const AudioFocusDeniedException&) {
        // A denial matters only to the transport and deck that asked; after a newer command or a
        // deck change it is dropped.
        if (!self || disposed_ || generation != transport_.generation() || deck != player_.get()) {
            co_return;
        }
        const qint64 remaining = transport_.noteFocusDenial(generation, timeouts_.focusRetryBudget);
        publishSnapshot();
        // With budget left and this not the last attempt, another try is timed below; a remaining
        // time of 0 already gives up.
        if (lastFocusAttempt || remaining <= 0) {
            transport_.giveUpFocus();
            AppLogger::startupEvent(StartupEvent::audioFocusRecovery,
                                    {.attempt = transport_.focusAttempts(), .outcome = StartupOutcome::timeout});
            publishSnapshot();
            co_return;
        }
        transport_.countFocusAttempt();
        AppLogger::startupEvent(StartupEvent::audioFocusRecovery,
                                {.attempt = transport_.focusAttempts(), .outcome = StartupOutcome::unavailable});
        const auto [delay, last] = transport_.focusRetryDelay(remaining);
        // `last` travels with the timer, so the final retry knows that a further denial ends the
        // attempts. The generation test makes the timer do nothing after a newer play, pause or
        // stop.
        transport_.startFocusRetryTimer(delay, [this, self, last] {
            if (self && transport_.focusRetryGeneration() == transport_.generation()) {
                launchDetached(playWithFocus(last), QString::fromUtf8("Audio focus retry"));
            }
        });
    } catch (...) {
        AppLogger::startupEvent(StartupEvent::streamRecovery, {.outcome = StartupOutcome::failure});
    }
}

} // namespace tarlo
