// Rebuilding the current song through the queue load, and replacing hung
// decks with the queue loaded again.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "database/daos/library_dao.h"

#include <algorithm>

namespace tarlo {

namespace {
// Reloads the current song at a given position, and replaces timed-out decks and refills them.
// reloadCurrentSong picks the song, opens a new load generation and waits for
// reloadCurrentSongStep on the main lane; the two share a ReloadState that records how far the
// step got. The step loads the selected song first, and refillAfterReload brings back the rest of
// the queue in a later lane work. recoverPlayers swaps the deck objects and recoverQueue loads the
// window onto the current main deck. After awaits the code checks that the engine still exists,
// and the reload also checks that its generation and seek are still current.
QString text(const char* s) { return QString::fromUtf8(s); }

// Splits a flat id list around one song. For ids a, b, c, d and index 2, the head is a, b, the
// window holds just the current item, and the tail is d. The window index is therefore 0, whatever
// the index in the full list was.
QueueRestorePoint pointAround(const QStringList& ids, const QList<SongsTableData>& rows, int index,
                              const PlaybackQueueItem& current)
{
    QueueRestorePoint point;
    auto entry = [&](int i) {
        DeferredQueueEntry e{ids[i], std::nullopt};
        // An external song takes its row along; other songs are kept by id alone. The size test
        // allows fewer rows than ids.
        if (i < rows.size() && rows[i].isExternal) {
            e.row = rows[i];
        }
        return e;
    };
    for (int i = 0; i < index && i < ids.size(); ++i) {
        point.head << entry(i);
    }
    point.window << current;
    for (int i = index + 1; i < ids.size(); ++i) {
        point.tail << entry(i);
    }
    point.windowIndex = 0;
    return point;
}
} // namespace

// ---------------------------------------------------------------- current song

// Where the source that ended early sits on the deck now. A song queued twice
// has two sources with the same id, so the source itself is followed, else
// the deck index the recovery started from.
std::optional<int> TarloAudioHandler::departedDeckIndex(const PlaybackQueueItem& departed,
                                                        const SeekHandle& seek) const
{
    const auto sequence = player_->sequence();
    // The range test also covers the -1 that indexOf returns for a source no longer on the deck,
    // and the id test rejects a slot that now holds another song.
    auto holdsSong = [&](qsizetype i) {
        return i >= 0 && i < sequence.size() && sequence[i]->tag.canConvert<PlaybackQueueItem>()
               && sequence[i]->tag.value<PlaybackQueueItem>().id == departed.id;
    };
    if (recovery_.prematureEnd() && recovery_.prematureEnd()->item.id == departed.id && recovery_.prematureEnd()->source) {
        const qsizetype at = sequence.indexOf(recovery_.prematureEnd()->source);
        if (holdsSong(at)) {
            return int(at);
        }
    }
    if (seek && seek->queueIndex) {
        // The seek's index counts from the start of the whole queue, while the deck holds just the
        // window. With 10 songs in the head, queue index 12 is deck index 2.
        const qsizetype at = *seek->queueIndex - queue_.head().size();
        if (holdsSong(at)) {
            return int(at);
        }
    }
    // With no match the caller gets no index, and reloadCurrentSong then returns false.
    return std::nullopt;
}

// Returns true once the song was rebuilt and false when there was nothing it could rebuild. It
// throws a cancellation when newer work took over, and passes on a load error after finishing the
// load as failed.
QCoro::Task<bool> TarloAudioHandler::reloadCurrentSong(Micros position, SeekHandle seek, OperationToken token,
                                                       ReloadCurrentSongOptions options)
{
    const QPointer<TarloAudioHandler> self(this);
    if (!options.transcodeOffset && !options.preparedStart && seek) {
        seek->path = text("original");
    }
    // The seek must still be the pending one. A call made without a seek needs no seek to be
    // pending, since the handles are compared for equality.
    auto current = [&] { return self && !disposed_ && !token.isCancelled() && seek_.pendingSeek() == seek; };
    const auto entry = currentEntry();
    QString songId;
    int index = -1;
    // Pending ids mean the queue is still being filled, so the window does not yet describe it.
    // The song is then found by id in the loading list, otherwise by its index in the window.
    const bool stillLoading = loading_.pendingIds().has_value();
    if (!stillLoading) {
        std::optional<int> windowIndex = entry.index;
        // For a song that ended early, the current entry may already be another one, so its own
        // place is looked up instead.
        if (options.departedItem) {
            windowIndex = departedDeckIndex(*options.departedItem, seek);
        }
        if (!windowIndex || *windowIndex < 0 || *windowIndex >= queue_.window().size() || queue_.length() == 0) {
            co_return false;
        }
        index = *windowIndex;
        songId = queue_.window()[index].id;
    } else {
        if (!entry.item) {
            co_return false;
        }
        songId = entry.item->id;
        index = normalizeIndex(songId, entry.index.value_or(0));
        if (index < 0) {
            co_return false;
        }
    }
    if (!current()) {
        co_return false;
    }
    std::optional<QList<SongsTableData>> loadingRows;
    if (stillLoading) {
        const QStringList ids = *loading_.pendingIds();
        // Rows supplied with the load save a database read, but they are used just when their
        // count matches the ids.
        if (loading_.suppliedRows() && loading_.suppliedRows()->size() == ids.size()) {
            loadingRows = loading_.suppliedRows();
        } else {
            loadingRows = co_await inputs_.libraryDao->getSongsByIds(ids);
        }
        // The read may have suspended, so both the seek and the loading list are checked again;
        // rows for an older list would not fit.
        if (!current() || loading_.pendingIds() != ids) {
            co_return false;
        }
        // Rows are addressed by queue position from here on, so one missing song would shift those
        // behind it.
        if (loadingRows->size() != ids.size()) {
            AppLogger::warning(text("Seek recovery could not read the queue that is still loading. Skipping "
                                    "direct-stream fallback."));
            co_return false;
        }
    }
    cancelCrossfadeHook();
    // This starts a new generation, which supersedes the load in progress. The pending ids are
    // handed over so that the queue still being loaded is not forgotten.
    const int generation = beginQueueLoad(false, std::nullopt, true, loading_.pendingIds());
    recovery_.setQueueLoadPhase(text("waiting for lane"));
    // The lane work returns no value, so the step reports through this shared object. It is also
    // held by the work itself and remains valid if this call ends first.
    auto state = std::make_shared<ReloadState>();
    if (loading_.pendingIds()) {
        state->loadingIds = *loading_.pendingIds();
    }
    auto work = lanes_.main().enqueueNavigate([this, generation, position, seek, token, options, songId, index,
                                           loadingRows, state](OperationToken laneToken) -> QCoro::Task<void> {
        return reloadCurrentSongStep(laneToken, generation, position, seek, token, options, songId, index, loadingRows,
                                     state);
    });
    try {
        co_await work.wait();
    } catch (...) {
        // The load has to be ended here, because the step rethrows a load error without finishing
        // the load.
        if (self) {
            finishQueueLoad(generation, true, songId);
        }
        throw;
    }
    if (!self) {
        throw OperationCancelledException(text("reload current song"));
    }
    // A step that never began, or gave up for newer work, is reported as a cancellation and not as
    // false, so the caller can tell it from a song that could not be rebuilt.
    if (!state->started || state->superseded) {
        // Newer work owns the queue: it is left alone, and the load this
        // call began ends unless a newer one replaced it already.
        if (generation == loading_.generation()) {
            recovery_.setQueueLoadPhase(text("superseded"));
            finishQueueLoad(generation);
        }
        throw OperationCancelledException(text("reload current song"));
    }
    if (!state->rebuilt) {
        // A newer load owns the queue now: leave it alone and only report that
        // nothing was rebuilt.
        if (generation == loading_.generation()) {
            recovery_.setQueueLoadPhase(text("not rebuilt"));
            // A point exists if the step got as far as describing the queue. An earlier return
            // left the lists untouched and there is nothing to put back.
            if (state->point) {
                restoreQueuePoint(*state->point);
                applyQueueChange(text("seek recovery skipped"));
            }
            finishQueueLoad(generation);
        }
        co_return false;
    }
    // The song was rebuilt, so the answer stays true, but a newer seek or a cancelled caller skips
    // the loop mode.
    if (token.isCancelled() || seek_.pendingSeek() != seek) {
        co_return true;
    }
    // The loop mode is applied again after the song was reloaded on the deck.
    co_await applyLoopMode();
    co_return true;
}

// Runs in two stages. Up to the last checkSeek it only reads and describes the queue, and a newer
// seek may stop it; after that it changes the queue, and a failure has to put the lists back.
QCoro::Task<void> TarloAudioHandler::reloadCurrentSongStep(OperationToken laneToken, int generation, Micros position,
                                                           SeekHandle seek, OperationToken token,
                                                           ReloadCurrentSongOptions options, QString songId, int index,
                                                           std::optional<QList<SongsTableData>> loadingRows,
                                                           std::shared_ptr<ReloadState> state)
{
    const QPointer<TarloAudioHandler> self(this);
    // Set before the first check, so reloadCurrentSong can tell a work that ran from one the lane
    // dropped.
    state->started = true;
    auto check = [&] {
        if (!self) {
            throw OperationCancelledException(text("reload current song"));
        }
        // The flag is recorded before throwing, because reloadCurrentSong reads it to choose
        // between its outcomes.
        if (laneToken.isCancelled() || generation != loading_.generation() || disposed_) {
            state->superseded = true;
        }
        throwIfSuperseded(laneToken, generation);
    };
    // Until the queue is touched, a newer seek or a cancelled caller stops
    // the rebuild as well.
    auto checkSeek = [&] {
        check();
        if (token.isCancelled() || seek_.pendingSeek() != seek) {
            state->superseded = true;
            throw OperationCancelledException(text("reload current song"));
        }
    };
    checkSeek();
    recovery_.setQueueLoadPhase(text("reading queue"));
    QueueRestorePoint record;
    // The deck's state is noted before the load changes it; a failed user seek is recovered from
    // these values. For a departed song the deck may already be elsewhere, so the given position
    // and index are used.
    record.windowIndex = player_->currentIndex();
    record.playing = player_->playing();
    record.position = options.departedItem ? position : player_->position();
    if (options.departedItem) {
        record.windowIndex = index;
    }
    QList<SongsTableData> rows;
    int logicalIndex = 0;
    if (!loadingRows) {
        // The window may have changed while this work waited in the lane. If the song is no longer
        // at its index, the step returns with rebuilt still false and no point to restore.
        if (index < 0 || index >= queue_.window().size() || queue_.window()[index].id != songId) {
            co_return;
        }
        // Converts the window index to one in the full queue: 10 songs in the head and window
        // index 2 give 12.
        logicalIndex = index + queue_.head().size();
        const auto entries = queue_.entries();
        const auto loaded = co_await loadSongRows(entries);
        checkSeek();
        for (const auto& row : loaded) {
            if (row) {
                rows << *row;
            }
        }
        // Entries without a row were skipped above, so a shorter list means a gap, and
        // logicalIndex could point at the wrong song.
        if (rows.size() != entries.size()) {
            AppLogger::warning(text("Seek recovery could not rebuild the full queue from the local songs table. "
                                    "Skipping direct-stream fallback."));
            co_return;
        }
        // Copies the three lists as they stand, for restoring if the load fails later.
        QueueRestorePoint point = record;
        point.head = queue_.head().items();
        point.window = queue_.window().items();
        point.tail = queue_.tail().items();
        state->point = point;
    } else {
        // The lane may run after the loading queue changed: rows of another id
        // list would rebuild the wrong queue.
        if (loading_.pendingIds() && *loading_.pendingIds() != state->loadingIds) {
            const QStringList pendingIds = *loading_.pendingIds();
            rows = co_await inputs_.libraryDao->getSongsByIds(pendingIds);
            checkSeek();
        } else {
            rows = *loadingRows;
        }
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        // The rows may now belong to a newer list, so the song's place is worked out again. Here
        // rows cover the whole queue, so this index is already the logical one.
        index = normalizeIndex(songId, index);
        logicalIndex = index;
        const auto entry = currentEntry();
        const PlaybackQueueItem current = entry.item ? *entry.item : toQueueItem(rows.value(index));
        QueueRestorePoint point = pointAround(ids, rows, index, current);
        point.playing = record.playing;
        point.position = record.position;
        // Stored before the range test below, so that reloadCurrentSong can restore the lists if
        // this returns without a rebuild.
        state->point = point;
        if (index < 0 || index >= rows.size()
            || (loading_.pendingIds() && rows.size() != loading_.pendingIds()->size())) {
            co_return;
        }
    }
    checkSeek();
    // The selected song is loaded alone first, so the full list is kept as pending until the
    // refill. With a single song there is no rest to keep.
    if (rows.size() > 1) {
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        loading_.setPendingIds(ids);
        loading_.setSuppliedRows(rows);
    }
    recovery_.setQueueLoadPhase(text("reloading current song"));
    cancelCrossfadeHook();
    // The loading flags are set before the snapshot is published, so the snapshot already reflects
    // them.
    loading_.setLoading(true);
    loading_.setLoadingSongId(songId);
    publishSnapshot();
    std::optional<PreparedQueueItem> prepared;
    SelectedSongStart start{.preparedStart = options.preparedStart,
                            .transcodeOffset = options.transcodeOffset,
                            .fastSeekBridge = options.fastSeekBridge,
                            .preferLockCaching = options.preferLockCaching};
    // For a transcoded start at an offset, this lets the load ask whether its seek is still the
    // pending one. self is tested first, as seek_ belongs to the engine.
    if (options.transcodeOffset && !options.departedItem) {
        start.isStillWanted = [this, self, seek] { return self && seek_.pendingSeek() == seek; };
    }
    std::exception_ptr failure;
    try {
        prepared = co_await loadSelectedSong(desiredPlayState(), generation, rows, logicalIndex, laneToken, position,
                                             true, start);
    } catch (const OperationCancelledException&) {
        if (self) {
            // Newer work owns the queue, so the saved lists are not put back; the flag makes
            // reloadCurrentSong report a cancellation.
            state->superseded = true;
        }
        throw;
    } catch (...) {
        // Kept for later, because the recovery below needs co_await, which is not allowed inside a
        // catch block.
        failure = std::current_exception();
    }
    if (!self) {
        throw OperationCancelledException(text("reload current song"));
    }
    if (failure) {
        recovery_.setQueueLoadPhase(text("reload failed"));
        // Marks a user's own seek that went through the fast bridge. In that case the deck itself
        // is loaded again from the noted state; in the others the lists are corrected to suit the
        // deck.
        const bool userBridge = options.fastSeekBridge && seek && !seek->isRemoteRecovery;
        // A load that failed after the apply leaves the song alone on the
        // deck: the saved lists would then name another song at deck index
        // 0, so the queue is rebuilt around the song the deck holds.
        const bool deckHoldsSong = !userBridge && queue_.window().size() == 1 && queue_.window()[0].id == songId
                                   && playerMatchesQueue(*player_) && logicalIndex >= 0 && logicalIndex < rows.size();
        if (deckHoldsSong) {
            QStringList ids;
            for (const auto& row : rows) {
                ids << row.id;
            }
            QueueRestorePoint point = pointAround(ids, rows, logicalIndex, queue_.window()[0]);
            point.playing = record.playing;
            point.position = record.position;
            restoreQueuePoint(point);
        } else if (state->point) {
            restoreQueuePoint(*state->point);
        }
        // The lists are already restored at this point. recoverQueue then loads them onto the deck
        // with the index, play state and position noted at the start.
        if (!userBridge) {
            applyQueueChange(text("seek recovery failed"));
        } else {
            co_await recoverQueue(record.windowIndex, record.playing, record.position);
        }
        // Reaches reloadCurrentSong through the lane, which finishes the load as failed for this
        // song.
        std::rethrow_exception(failure);
    }
    // Set before the position correction, so that the song counts as rebuilt even though work
    // remains.
    state->rebuilt = true;
    co_await seek_.seekRecoveryCorrection(position, generation, seek, songId, token);
    if (!self) {
        co_return;
    }
    // Nothing is left to fill, so the load ends here. Otherwise refillAfterReload finishes it.
    if (!prepared || rows.size() <= 1) {
        recovery_.setQueueLoadPhase(text("done"));
        finishQueueLoad(generation);
        co_return;
    }
    recovery_.setQueueLoadPhase(text("waiting to restore queue"));
    const PreparedQueueItem preparedItem = *prepared;
    // Everything is captured by value, since the refill runs after this step has returned. As a
    // separate lane work it also lets reloadCurrentSong complete before the whole queue is back.
    lanes_.main().enqueueFill([this, generation, rows, logicalIndex, preparedItem, songId](OperationToken t) -> QCoro::Task<void> {
        return refillAfterReload(t, generation, rows, logicalIndex, preparedItem, songId);
    });
}

// Nobody waits for this work, so errors are logged here and not passed on.
QCoro::Task<void> TarloAudioHandler::refillAfterReload(OperationToken laneToken, int generation,
                                                       QList<SongsTableData> rows, int logicalIndex,
                                                       PreparedQueueItem prepared, QString songId)
{
    const QPointer<TarloAudioHandler> self(this);
    try {
        throwIfSuperseded(laneToken, generation);
        recovery_.setQueueLoadPhase(text("restoring queue"));
        // The first argument says whether the list is longer than the windowing threshold: with a
        // threshold of 100, 101 rows give true and 100 give false.
        co_await loadRemainingQueue(rows.size() > window_.windowingThreshold, generation, true, rows, logicalIndex,
                                    prepared, laneToken);
        if (!self) {
            co_return;
        }
        recovery_.setQueueLoadPhase(text("done"));
        finishQueueLoad(generation);
    } catch (const OperationCancelledException&) {
        if (self) {
            // A superseded fill does not finish the load, since a newer load may be in charge; it
            // records the phase and logs.
            recovery_.setQueueLoadPhase(text("superseded"));
            AppLogger::debug(text("Seek recovery queue fill superseded."));
        }
    } catch (...) {
        if (self) {
            // The selected song is named with the failure, and the load is closed so that it does
            // not stay open.
            finishQueueLoad(generation, true, songId);
            AppLogger::warning(playbackWarning(
                QString::fromUtf8("Seek recovery queue fill failed for song=%1. ").arg(songId), std::current_exception()));
        }
    }
}

// Replaces the deck objects and carries over their settings, but loads no songs; recoverQueue is
// the method that fills a deck. A setting that cannot be restored is logged and the new deck is
// kept.
QCoro::Task<void> TarloAudioHandler::recoverPlayers(int generation, QString label, std::optional<QString> songId)
{
    AppLogger::warning(QString::fromUtf8("Recovering audio players after timeout in %1 (song=%2 generation=%3).")
                           .arg(label, songId.value_or(text("n/a")), QString::number(generation)));
    diagnostics_.recordAnomaly(text("reload"), {{text("via"), text("players")}});
    cancelCrossfadeHook();
    forgetSidecarTargetHook();
    recovery_.forgetCompletedSidecars();
    decks_.pauseQuietly(player_.get());
    decks_.pauseQuietly(secondDeck_.get());
    // Subscriptions are dropped while the old decks are still in place; bindDeckStreams makes new
    // ones for the replacement.
    cancelDeckSubscriptions();
    // Should the engine go before they are handed to their disposal, the old
    // decks still running a call (the one that timed out) are left to it.
    struct OldDecks {
        // Shared ownership keeps the table of busy decks readable in the destructor even if the
        // engine has gone by then.
        std::shared_ptr<const QHash<PlaybackDeck*, int>> busy;
        std::unique_ptr<PlaybackDeck> main;
        std::unique_ptr<PlaybackDeck> second;
        ~OldDecks()
        {
            for (auto* deck : {&main, &second}) {
                // Releasing the pointer keeps unique_ptr from destroying a deck in the middle of a
                // call. Decks that are not busy are destroyed as usual.
                if (*deck && busy->contains(deck->get())) {
                    (void)deck->release();
                }
            }
        }
    };
    // Braced initialisers are evaluated in order, so the busy decks are read before the pointers
    // are moved out. player_ is empty from here until the factory fills it below.
    OldDecks old{decks_.busyDecks(), std::move(player_), std::move(secondDeck_)};
    auto& oldMain = old.main;
    auto& oldSecond = old.second;
    // The loop mode is taken from the old deck, as the new one has not been given it yet; without
    // an old deck the transport's value is used.
    const LoopMode loop = oldMain ? oldMain->loopMode() : transport_.loopMode();
    std::optional<EqualizerConfigurationMessage> equalizer;
    if (inputs_.mpvBackend) {
        equalizer = equalizer_.configuration().toMessage();
    }
    player_ = inputs_.deckFactory(equalizer);
    // The streams are bound before the first await, so events of the new deck are not missed while
    // its settings are written.
    bindDeckStreams();
    const QPointer<TarloAudioHandler> self(this);
    const auto limit = timeouts_.deckCommand;
    try {
        // Each bounded by the deck command limit.
        PlaybackDeck* main = player_.get();
        co_await applyDeckVolumes();
        // The engine may be destroyed during any of these awaits, and the next step would then
        // read members that are gone.
        if (!self) {
            co_return;
        }
        co_await applyAdjustmentsToDeck(main, published_.adjustments());
        if (!self) {
            co_return;
        }
        co_await decks_.call(main, [&] { return main->setLoopMode(loop); }, text("recovery loop mode"), limit);
    } catch (...) {
        if (self) {
            AppLogger::warning(playbackWarning(text("Failed to restore active player state after timeout recovery: "),
                                               std::current_exception()));
        }
    }
    if (!self) {
        co_return;
    }
    const PlaybackRuntimeSettings settings = inputs_.readRuntimeSettings();
    // Without crossfade no second deck is made, and secondDeck_ stays empty after the move above.
    if (settings.crossfadeEnabled) {
        secondDeck_ = inputs_.deckFactory(equalizer);
        PlaybackDeck* second = secondDeck_.get();
        try {
            co_await decks_.call(second, [&] { return second->setLoopMode(loop); }, text("recovery loop mode inactive"), limit);
            if (!self) {
                co_return;
            }
            co_await applyAdjustmentsToDeck(second, published_.adjustments());
            if (!self) {
                co_return;
            }
            // The second deck starts silent, as it is the inactive one.
            co_await decks_.call(second, [&] { return second->setVolume(0); }, text("recovery volume inactive"), limit);
        } catch (...) {
            if (self) {
                AppLogger::warning(playbackWarning(
                    text("Failed to restore inactive deck state after timeout recovery: "), std::current_exception()));
            }
        }
        if (!self) {
            co_return;
        }
    }
    // The old decks are handed over after the replacements are set up, so a slow or hung stop does
    // not hold up the new ones.
    decks_.stopAndDispose(std::move(oldMain));
    decks_.stopAndDispose(std::move(oldSecond));
    publishSnapshot();
}

// Loads the window again from the local rows, starting at the wanted song or the nearest usable
// one. An error is logged and not passed on.
QCoro::Task<void> TarloAudioHandler::recoverQueue(std::optional<int> index, bool playing, Micros position)
{
    if (queue_.window().isEmpty()) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    diagnostics_.recordAnomaly(text("reload"), {{text("via"), text("queue")}, {text("targetMs"), qint64(position.count() / 1000)}});
    const int n = queue_.window().size();
    // A missing index means the first song, and one past the end means the last: with 5 songs, 9
    // becomes 4. The empty-window test above keeps the upper bound from falling below the lower.
    int target = std::clamp(index.value_or(0), 0, n - 1);
    // An offset repair may be swapping the current entry: its song is the one
    // that plays.
    std::optional<QString> targetSong = recovery_.songUnderRepair();
    if (!targetSong && published_.mediaItem()) {
        targetSong = published_.mediaItem()->id;
    }
    // The index may be out of date, so the song's id outranks it. Of several copies the one
    // nearest the index wins, and the strict comparison keeps the earlier on a tie: with target 5
    // and copies at 3 and 7, 3 is chosen.
    if (targetSong && queue_.window()[target].id != *targetSong) {
        std::optional<int> best;
        for (int i = 0; i < n; ++i) {
            if (queue_.window()[i].id == *targetSong
                && (!best || std::abs(i - target) < std::abs(*best - target))) {
                best = i;
            }
        }
        if (best) {
            target = *best;
        }
    }
    // Limits the reload to the songs up to the target and at most 32 after it. With 100 songs and
    // target 10, the first 43 are prepared and the other 57 go to the tail.
    const int headEnd = std::min(n, target + 33);
    const QList<PlaybackQueueItem> head = queue_.window().items().mid(0, headEnd);
    const QList<PlaybackQueueItem> tail = queue_.window().items().mid(headEnd);
    try {
        QList<DeferredQueueEntry> entries;
        for (const auto& item : head) {
            entries << queue_.entryForItem(item);
        }
        const auto rows = co_await loadSongRows(entries);
        if (!self) {
            co_return;
        }
        const auto resolved = co_await resolveDeferredEntries(rows, {}, std::nullopt);
        if (!self) {
            co_return;
        }
        // Thrown to reach the handler below, which logs it. The window has not been changed yet at
        // this point.
        if (resolved.prepared.isEmpty()) {
            throw PlaybackEngineException(text("No queued song can be prepared."));
        }
        std::optional<int> start;
        // offsets maps each entry to its place among the prepared songs, or to nothing. With
        // offsets 0, none, 1 and target 1, the target is unusable and the next song starts, at
        // prepared index 1.
        for (int i = target; i < resolved.offsets.size(); ++i) {
            if (resolved.offsets[i]) {
                start = *resolved.offsets[i];
                break;
            }
        }
        // Nothing from the target onward could be prepared, so the last usable song before it is
        // taken.
        if (!start) {
            start = int(resolved.prepared.size()) - 1;
        }
        const bool targetPrepared = target < resolved.offsets.size() && resolved.offsets[target].has_value();
        QStringList dropped;
        for (int i = 0; i < entries.size(); ++i) {
            // The test asks whether an offset exists, so offset 0 counts as prepared. value()
            // gives an empty offset for an index past the end of the list.
            if (!resolved.offsets.value(i)) {
                dropped << entries[i].songId;
            }
        }
        // Items and sources are filled in the same order, so one index serves both the window and
        // the deck.
        QList<PlaybackQueueItem> items;
        IndexedSourceList sources;
        for (const auto& p : resolved.prepared) {
            items << p.item;
            sources << p.audioSource;
        }
        queue_.window().assign(items);
        QList<DeferredQueueEntry> tailEntries;
        for (const auto& item : tail) {
            tailEntries << queue_.entryForItem(item);
        }
        if (!tailEntries.isEmpty()) {
            // The cut-off songs go in front of the existing tail to keep the queue order: a, b
            // before a tail of x gives a, b, x.
            queue_.tail().insert(0, tailEntries);
        }
        PlaybackDeck* main = player_.get();
        // The saved position belongs to the target song; a substitute starts from the beginning.
        const Micros startAt = targetPrepared ? position : Micros(0);
        co_await decks_.call(main, [&] { return main->setAudioSources(sources, *start, startAt, true); }, text("reload queue after timeout"),
                          timeouts_.playerOperation);
        if (!self) {
            co_return;
        }
        setMediaItem(queue_.window()[*start]);
        reportDroppedSongs(dropped, QueueDropReason::rebuild);
        if (!dropped.isEmpty()) {
            AppLogger::warning(QString::fromUtf8("Queue reload after a timeout dropped %1 songs that could not be "
                                                 "prepared: %2")
                                   .arg(dropped.size())
                                   .arg(dropped.mid(0, 8).join(text(", "))));
        }
        // A play or pause wish held by the transport outranks the state noted before the reload.
        if (transport_.shouldPlay().value_or(playing)) {
            launchDetached(playWithFocus(), text("Playback after queue reload"));
        }
    } catch (...) {
        if (!self) {
            co_return;
        }
        AppLogger::warning(
            playbackWarning(text("Could not reload the queue after a player timeout. "), std::current_exception()));
    }
    // Runs after success and failure alike, because the window may have been reassigned before the
    // deck call failed.
    applyQueueChange(text("reload queue after timeout"));
}

} // namespace tarlo
