// The rebuild of the current song through the queue load, and the queue
// loaded again onto the main deck after a deck call that hung.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"

#include <QPointer>

#include <algorithm>

namespace tarlo {

namespace {
// Puts the current song, or the queue window, back onto the main deck when a seek, a source or a
// deck call has failed. A reload claims a load generation, runs its main step on the lane, where
// the selected song is loaded first, and leaves the rest of the queue to a later fill. The step
// reports through a shared state object, from which the caller decides whether to restore the
// saved queue, leave it to newer work or report success. recoverQueue takes another path: it
// prepares the window's songs again and sets them on the deck in one call. After waits,
// generation, tokens and the pending seek show whether the work still owns the queue.
QString text(const char* s) { return QString::fromUtf8(s); }

// Splits the ids around one song that becomes the whole window. For [a, b, c, d] and index 2, the
// head is a, b, the window holds the current item at index 0 and the tail is d. An index of -1
// leaves the head empty and puts all ids in the tail.
QueueRestorePoint pointAround(const QStringList& ids, const QList<SongsTableData>& rows, int index,
                              const PlaybackQueueItem& current)
{
    QueueRestorePoint point;
    auto entry = [&](int i) {
        DeferredQueueEntry e{ids[i], std::nullopt};
        // Only a row marked external travels with its entry; other entries carry the id alone. The
        // rows may be fewer than the ids, hence the range check.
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

// Shared between reloadCurrentSong and its lane step, which fills it in as it goes. If started is
// still false after the wait, the step never ran, and the caller treats that like superseded work.
struct PlaybackRecovery::ReloadState {
    bool started = false;
    // Set when newer work, a cancelled token or another seek took over. The caller then restores
    // nothing, because the queue may already belong to someone else.
    bool superseded = false;
    // Becomes true once the selected song has loaded. The later queue fill does not change it.
    bool rebuilt = false;
    // The queue as it was before the reload; empty until the step has read enough to describe it.
    std::optional<QueueRestorePoint> point;
    // The pending ids the rows of a still-loading queue were read for.
    QStringList loadingIds;
};

// ---------------------------------------------------------------- current song

// Where the source that ended early sits on the deck now. A song queued twice
// has two sources with the same id, so the source itself is followed, else
// the deck index the recovery started from.
std::optional<int> PlaybackRecovery::departedDeckIndex(const PlaybackQueueItem& departed,
                                                       const SeekHandle& seek) const
{
    const auto sequence = deps_.mainDeck()->sequence();
    // The index alone proves nothing after the queue has moved, so the tag at that place must
    // still name the departed song. The -1 that indexOf gives for a missing source fails the range
    // check here.
    auto holdsSong = [&](qsizetype i) {
        return i >= 0 && i < sequence.size() && sequence[i]->tag.canConvert<PlaybackQueueItem>()
               && sequence[i]->tag.value<PlaybackQueueItem>().id == departed.id;
    };
    if (prematureEnd_ && prematureEnd_->item.id == departed.id && prematureEnd_->source) {
        const qsizetype at = sequence.indexOf(prematureEnd_->source);
        if (holdsSong(at)) {
            return int(at);
        }
    }
    // The seek stores a position in the whole queue, while the deck holds only the window: with 10
    // entries in the head, queue index 12 is deck index 2.
    if (seek && seek->queueIndex) {
        const qsizetype at = *seek->queueIndex - deps_.queue.head().size();
        if (holdsSong(at)) {
            return int(at);
        }
    }
    return std::nullopt;
}

// Gives true once the song was rebuilt, even if another seek has replaced this one since. It gives
// false when the reload could not be done, and throws OperationCancelledException when newer work
// took over.
QCoro::Task<bool> PlaybackRecovery::reloadCurrentSong(Micros position, SeekHandle seek, OperationToken token,
                                                      ReloadCurrentSongOptions options)
{
    const QPointer<PlaybackRecovery> self(this);
    if (!options.transcodeOffset && !options.preparedStart && seek) {
        seek->path = text("original");
    }
    // The seek handle is compared by identity, so a newer seek makes this one outdated even if it
    // aims at the same position.
    auto current = [&] { return self && !deps_.isDisposed() && !token.isCancelled() && deps_.pendingSeek() == seek; };
    const auto entry = deps_.currentEntry();
    const std::optional<PlaybackQueueItem>& entryItem = entry.first;
    const std::optional<int>& entryIndex = entry.second;
    LogicalQueue& queue = deps_.queue;
    QString songId;
    int index = -1;
    const bool stillLoading = deps_.pendingIds().has_value();
    if (!stillLoading) {
        std::optional<int> windowIndex = entryIndex;
        // When a source ended early the deck may already have moved to the next song, so the
        // current index would name the wrong entry.
        if (options.departedItem) {
            windowIndex = departedDeckIndex(*options.departedItem, seek);
        }
        if (!windowIndex || *windowIndex < 0 || *windowIndex >= queue.window().size() || queue.length() == 0) {
            co_return false;
        }
        index = *windowIndex;
        songId = queue.window()[index].id;
    } else {
        if (!entryItem) {
            co_return false;
        }
        songId = entryItem->id;
        index = normalizeIndex(songId, entryIndex.value_or(0));
        if (index < 0) {
            co_return false;
        }
    }
    if (!current()) {
        co_return false;
    }
    std::optional<QList<SongsTableData>> loadingRows;
    if (stillLoading) {
        const QStringList ids = *deps_.pendingIds();
        // Rows supplied with the load are used only if their number equals that of the ids, since
        // rows and ids are matched by position further on.
        if (deps_.suppliedRows() && deps_.suppliedRows()->size() == ids.size()) {
            loadingRows = deps_.suppliedRows();
        } else {
            loadingRows = co_await deps_.songsByIds(ids);
        }
        if (!current() || deps_.pendingIds() != ids) {
            co_return false;
        }
        if (loadingRows->size() != ids.size()) {
            AppLogger::warning(text("Seek recovery could not read the queue that is still loading. Skipping "
                                    "direct-stream fallback."));
            co_return false;
        }
    }
    // Comes after the checks that refuse the reload, so a refusal leaves a running fade and a load
    // in progress undisturbed.
    deps_.cancelCrossfade();
    const int generation = deps_.beginRebuildLoad(deps_.pendingIds());
    queueLoadPhase_ = text("waiting for lane");
    auto state = std::make_shared<ReloadState>();
    if (deps_.pendingIds()) {
        state->loadingIds = *deps_.pendingIds();
    }
    // Values are captured by copy and the state by shared pointer, because the step runs later and
    // may outlast this call's frame.
    auto work = deps_.mainLane.enqueueNavigate([this, generation, position, seek, token, options, songId, index,
                                                loadingRows, state](OperationToken laneToken) -> QCoro::Task<void> {
        return reloadCurrentSongStep(laneToken, generation, position, seek, token, options, songId, index, loadingRows,
                                     state);
    });
    try {
        co_await work.wait();
    } catch (...) {
        // The load begun above is closed as failed, with the song named, before the error goes on
        // to the caller.
        if (self) {
            deps_.finishQueueLoad(generation, true, songId);
        }
        throw;
    }
    if (!self) {
        throw OperationCancelledException(text("reload current song"));
    }
    if (!state->started || state->superseded) {
        // Newer work owns the queue: it is left alone, and the load this
        // call began ends unless a newer one replaced it already.
        if (generation == deps_.loadGeneration()) {
            // The generation was compared first, so only this call's own load is ended here and a
            // newer one keeps its phase text and state.
            queueLoadPhase_ = text("superseded");
            deps_.finishQueueLoad(generation, false, std::nullopt);
        }
        throw OperationCancelledException(text("reload current song"));
    }
    if (!state->rebuilt) {
        // A newer load owns the queue now: leave it alone and only report that
        // nothing was rebuilt.
        if (generation == deps_.loadGeneration()) {
            queueLoadPhase_ = text("not rebuilt");
            // The point can be missing, for instance when the window no longer held the song or a
            // row could not be read. The queue was not changed in those cases, so there is nothing
            // to put back.
            if (state->point) {
                deps_.restoreQueuePoint(*state->point);
                deps_.applyQueueChange(text("seek recovery skipped"));
            }
            deps_.finishQueueLoad(generation, false, std::nullopt);
        }
        co_return false;
    }
    if (token.isCancelled() || deps_.pendingSeek() != seek) {
        co_return true;
    }
    co_await deps_.applyLoopMode();
    co_return true;
}

QCoro::Task<void> PlaybackRecovery::reloadCurrentSongStep(OperationToken laneToken, int generation, Micros position,
                                                          SeekHandle seek, OperationToken token,
                                                          ReloadCurrentSongOptions options, QString songId, int index,
                                                          std::optional<QList<SongsTableData>> loadingRows,
                                                          std::shared_ptr<ReloadState> state)
{
    const QPointer<PlaybackRecovery> self(this);
    LogicalQueue& queue = deps_.queue;
    state->started = true;
    auto check = [&] {
        // Members may be read only while the object exists, so this test comes first. The flag is
        // set before the throw because the caller judges the outcome by it.
        if (!self) {
            throw OperationCancelledException(text("reload current song"));
        }
        if (laneToken.isCancelled() || generation != deps_.loadGeneration() || deps_.isDisposed()) {
            state->superseded = true;
            throw OperationCancelledException();
        }
    };
    // Until the queue is touched, a newer seek or a cancelled caller stops
    // the rebuild as well.
    auto checkSeek = [&] {
        check();
        if (token.isCancelled() || deps_.pendingSeek() != seek) {
            state->superseded = true;
            throw OperationCancelledException(text("reload current song"));
        }
    };
    checkSeek();
    queueLoadPhase_ = text("reading queue");
    PlaybackDeck* deck = deps_.mainDeck();
    QueueRestorePoint record;
    // What the deck was doing before the rebuild, kept for a failed load. After an early end the
    // deck may stand on another song, so the caller's position and the departed index replace the
    // deck's own values.
    record.windowIndex = deck->currentIndex();
    record.playing = deck->playing();
    record.position = options.departedItem ? position : deck->position();
    if (options.departedItem) {
        record.windowIndex = index;
    }
    QList<SongsTableData> rows;
    int logicalIndex = 0;
    if (!loadingRows) {
        // The window may have changed while the step waited for the lane. Returning with rebuilt
        // still false makes the caller report that nothing was done.
        if (index < 0 || index >= queue.window().size() || queue.window()[index].id != songId) {
            co_return;
        }
        logicalIndex = index + queue.head().size();
        const auto entries = queue.entries();
        const auto loaded = co_await deps_.loadSongRows(entries);
        checkSeek();
        for (const auto& row : loaded) {
            if (row) {
                rows << *row;
            }
        }
        // One missing row shifts those behind it. If entry 1 of 5 has no row, the 4 rows left
        // would make index 3 name what was entry 4, so an incomplete read ends the reload.
        if (rows.size() != entries.size()) {
            AppLogger::warning(text("Seek recovery could not rebuild the full queue from the local songs table. "
                                    "Skipping direct-stream fallback."));
            co_return;
        }
        // Taken after the wait and its check, so it holds the lists as they are just before the
        // rebuild touches them.
        QueueRestorePoint point = record;
        point.head = queue.head().items();
        point.window = queue.window().items();
        point.tail = queue.tail().items();
        state->point = point;
    } else {
        // The lane may run after the loading queue changed: rows of another id
        // list would rebuild the wrong queue.
        if (deps_.pendingIds() && *deps_.pendingIds() != state->loadingIds) {
            const QStringList pendingIds = *deps_.pendingIds();
            rows = co_await deps_.songsByIds(pendingIds);
            checkSeek();
        } else {
            rows = *loadingRows;
        }
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        // The ids may have been read anew, so the song's place is worked out again instead of
        // trusting the index from before the wait.
        index = normalizeIndex(songId, index);
        logicalIndex = index;
        const auto entryItem = deps_.currentEntry().first;
        // rows.value gives a default row for an index out of range, so this line does not fail
        // before the range check below.
        const PlaybackQueueItem current = entryItem ? *entryItem : deps_.toQueueItem(rows.value(index));
        QueueRestorePoint point = pointAround(ids, rows, index, current);
        point.playing = record.playing;
        point.position = record.position;
        // Stored ahead of the range check, so that the caller has a queue to restore if the step
        // returns there.
        state->point = point;
        if (index < 0 || index >= rows.size() || (deps_.pendingIds() && rows.size() != deps_.pendingIds()->size())) {
            co_return;
        }
    }
    checkSeek();
    if (rows.size() > 1) {
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        deps_.placeLoadingRows(ids, rows);
    }
    queueLoadPhase_ = text("reloading current song");
    // Cancelled a second time because a fade may have begun during the waits since the first call.
    deps_.cancelCrossfade();
    deps_.markLoading(songId);
    deps_.publishSnapshot();
    std::optional<PreparedQueueItem> prepared;
    SelectedSongStart start{.preparedStart = options.preparedStart,
                            .transcodeOffset = options.transcodeOffset,
                            .fastSeekBridge = options.fastSeekBridge,
                            .preferLockCaching = options.preferLockCaching};
    // Lets the load ask whether its seek is still the pending one. A departed item gets no such
    // test.
    if (options.transcodeOffset && !options.departedItem) {
        start.isStillWanted = [this, self, seek] { return self && deps_.pendingSeek() == seek; };
    }
    std::exception_ptr failure;
    try {
        prepared = co_await deps_.loadSelectedSong(deps_.desiredPlayState(), generation, rows, logicalIndex, laneToken,
                                                   position, start);
    } catch (const OperationCancelledException&) {
        if (self) {
            // A cancelled load is treated as overtaken by newer work, so the saved queue is not
            // restored over it.
            state->superseded = true;
        }
        throw;
    } catch (...) {
        // The error is kept and handled after the block, because C++ does not allow co_await
        // inside a catch handler and one branch below has to wait for recoverQueue.
        failure = std::current_exception();
    }
    if (!self) {
        throw OperationCancelledException(text("reload current song"));
    }
    if (failure) {
        queueLoadPhase_ = text("reload failed");
        // True for a fast bridge that a seek asked for outside remote recovery. That case sets the
        // whole window on the deck again; the others restore only the lists and announce the
        // change.
        const bool userBridge = options.fastSeekBridge && seek && !seek->isRemoteRecovery;
        // A load that failed after the apply leaves the song alone on the
        // deck: the saved lists would then name another song at deck index
        // 0, so the queue is rebuilt around the song the deck holds.
        const bool deckHoldsSong = !userBridge && queue.window().size() == 1 && queue.window()[0].id == songId
                                   && deps_.playerMatchesQueue(*deps_.mainDeck()) && logicalIndex >= 0
                                   && logicalIndex < rows.size();
        if (deckHoldsSong) {
            QStringList ids;
            for (const auto& row : rows) {
                ids << row.id;
            }
            QueueRestorePoint point = pointAround(ids, rows, logicalIndex, queue.window()[0]);
            point.playing = record.playing;
            point.position = record.position;
            deps_.restoreQueuePoint(point);
        } else if (state->point) {
            deps_.restoreQueuePoint(*state->point);
        }
        if (!userBridge) {
            deps_.applyQueueChange(text("seek recovery failed"));
        } else {
            // The saved lists have been put back just above, so recoverQueue works on the full
            // window and not on what the failed load left there.
            co_await recoverQueue(record.windowIndex, record.playing, record.position);
        }
        std::rethrow_exception(failure);
    }
    // From here the caller reports success, even if the fill of the remaining queue fails later.
    state->rebuilt = true;
    co_await deps_.seekRecoveryCorrection(position, generation, seek, songId, token);
    if (!self) {
        co_return;
    }
    // A queue of one song needs no fill, so its load ends here. Otherwise the load stays open
    // until refillAfterReload closes it.
    if (!prepared || rows.size() <= 1) {
        queueLoadPhase_ = text("done");
        deps_.finishQueueLoad(generation, false, std::nullopt);
        co_return;
    }
    queueLoadPhase_ = text("waiting to restore queue");
    const PreparedQueueItem preparedItem = *prepared;
    // The fill is queued but not awaited, so the reload returns while the other entries are still
    // to come.
    deps_.mainLane.enqueueFill(
        [this, generation, rows, logicalIndex, preparedItem, songId](OperationToken t) -> QCoro::Task<void> {
            return refillAfterReload(t, generation, rows, logicalIndex, preparedItem, songId);
        });
}

QCoro::Task<void> PlaybackRecovery::refillAfterReload(OperationToken laneToken, int generation,
                                                      QList<SongsTableData> rows, int logicalIndex,
                                                      PreparedQueueItem prepared, QString songId)
{
    const QPointer<PlaybackRecovery> self(this);
    try {
        // The fill may have waited behind other work. Throwing leads to the cancellation branch
        // below, which leaves the load alone.
        if (laneToken.isCancelled() || generation != deps_.loadGeneration() || deps_.isDisposed()) {
            throw OperationCancelledException();
        }
        queueLoadPhase_ = text("restoring queue");
        // The first argument is true when there are more rows than the windowing threshold; a
        // queue exactly at the threshold gives false.
        co_await deps_.loadRemainingQueue(rows.size() > deps_.windowingThreshold, generation, rows, logicalIndex,
                                          prepared, laneToken);
        if (!self) {
            co_return;
        }
        queueLoadPhase_ = text("done");
        deps_.finishQueueLoad(generation, false, std::nullopt);
    } catch (const OperationCancelledException&) {
        if (self) {
            queueLoadPhase_ = text("superseded");
            AppLogger::debug(text("Seek recovery queue fill superseded."));
        }
    } catch (...) {
        if (self) {
            deps_.finishQueueLoad(generation, true, songId);
            AppLogger::warning(playbackWarning(
                QString::fromUtf8("Seek recovery queue fill failed for song=%1. ").arg(songId), std::current_exception()));
        }
    }
}

// ---------------------------------------------------------------- the queue after a time-out

QCoro::Task<void> PlaybackRecovery::recoverQueue(std::optional<int> index, bool playing, Micros position)
{
    LogicalQueue& queue = deps_.queue;
    if (queue.window().isEmpty()) {
        co_return;
    }
    const QPointer<PlaybackRecovery> self(this);
    deps_.recordAnomaly(text("reload"), {{text("via"), text("queue")}, {text("targetMs"), qint64(position.count() / 1000)}});
    const int n = queue.window().size();
    // A missing index counts as 0, and one beyond the window is pulled to its last entry: index 9
    // in a window of 5 becomes 4.
    int target = std::clamp(index.value_or(0), 0, n - 1);
    // An offset repair may be swapping the current entry: its song is the one
    // that plays.
    std::optional<QString> targetSong = songUnderRepair_;
    if (!targetSong && deps_.mediaItem()) {
        targetSong = deps_.mediaItem()->id;
    }
    // The index may be out of date, so the song decides. Of several entries the nearest one wins
    // and a tie goes to the lower: with target 4 and matches at 2 and 6, 2 is taken. Without a
    // match the index stands.
    if (targetSong && queue.window()[target].id != *targetSong) {
        std::optional<int> best;
        for (int i = 0; i < n; ++i) {
            if (queue.window()[i].id == *targetSong && (!best || std::abs(i - target) < std::abs(*best - target))) {
                best = i;
            }
        }
        if (best) {
            target = *best;
        }
    }
    // Only the entries up to 32 places behind the target are prepared now. With target 10 in a
    // window of 100, the first 43 are prepared and the other 57 move to the tail.
    const int headEnd = std::min(n, target + 33);
    const QList<PlaybackQueueItem> head = queue.window().items().mid(0, headEnd);
    const QList<PlaybackQueueItem> tail = queue.window().items().mid(headEnd);
    try {
        QList<DeferredQueueEntry> entries;
        for (const auto& item : head) {
            entries << queue.entryForItem(item);
        }
        const auto rows = co_await deps_.loadSongRows(entries);
        if (!self) {
            co_return;
        }
        const auto resolved = co_await deps_.resolveDeferredEntries(rows, {}, std::nullopt);
        if (!self) {
            co_return;
        }
        if (resolved.prepared.isEmpty()) {
            throw PlaybackEngineException(text("No queued song can be prepared."));
        }
        // The offsets lead from a window place to a place among the prepared songs and are empty
        // for a song that could not be prepared. With target 1 and offsets 0, empty, empty, 1, the
        // search goes forward to window place 3 and starts at prepared song 1. If nothing from the
        // target on was prepared, the last prepared song is used.
        std::optional<int> start;
        for (int i = target; i < resolved.offsets.size(); ++i) {
            if (resolved.offsets[i]) {
                start = *resolved.offsets[i];
                break;
            }
        }
        if (!start) {
            start = int(resolved.prepared.size()) - 1;
        }
        // The position belongs to the target song. If another song has to stand in for it, that
        // one starts at zero.
        const bool targetPrepared = target < resolved.offsets.size() && resolved.offsets[target].has_value();
        QStringList dropped;
        for (int i = 0; i < entries.size(); ++i) {
            if (!resolved.offsets.value(i)) {
                dropped << entries[i].songId;
            }
        }
        QList<PlaybackQueueItem> items;
        IndexedSourceList sources;
        for (const auto& p : resolved.prepared) {
            items << p.item;
            sources << p.audioSource;
        }
        // The window gets the same songs in the same order as the sources, so an index means the
        // same song in both.
        queue.assignWindow(items);
        QList<DeferredQueueEntry> tailEntries;
        for (const auto& item : tail) {
            tailEntries << queue.entryForItem(item);
        }
        if (!tailEntries.isEmpty()) {
            // Placed at the front of the tail, because these entries stood directly before the
            // ones already there.
            queue.insertIntoTail(0, tailEntries);
        }
        PlaybackDeck* main = deps_.mainDeck();
        const Micros startAt = targetPrepared ? position : Micros(0);
        co_await deps_.deckCall(main, [&] { return main->setAudioSources(sources, *start, startAt, true); },
                                text("reload queue after timeout"), deps_.timeouts.playerOperation);
        if (!self) {
            co_return;
        }
        deps_.setMediaItem(queue.window()[*start]);
        deps_.reportDroppedSongs(dropped, QueueDropReason::rebuild);
        if (!dropped.isEmpty()) {
            AppLogger::warning(QString::fromUtf8("Queue reload after a timeout dropped %1 songs that could not be "
                                                 "prepared: %2")
                                   .arg(dropped.size())
                                   .arg(dropped.mid(0, 8).join(text(", "))));
        }
        // The present wish to play outranks the recorded state, so a pause made during the reload
        // holds. The recorded value counts only when no wish is set.
        if (deps_.shouldPlay().value_or(playing)) {
            deps_.playDetached(text("Playback after queue reload"));
        }
    } catch (...) {
        // The error stops here with a warning, which lets reloadCurrentSongStep go on to rethrow
        // the failure that led to this reload.
        if (!self) {
            co_return;
        }
        AppLogger::warning(
            playbackWarning(text("Could not reload the queue after a player timeout. "), std::current_exception()));
    }
    // Runs after a failure too, since the window and the tail may already have been changed before
    // the deck call failed.
    deps_.applyQueueChange(text("reload queue after timeout"));
}

} // namespace tarlo
