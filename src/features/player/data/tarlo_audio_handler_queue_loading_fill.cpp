// Queue replacement: the two phases that fill the decks (the selected song
// first, then the rest of the queue), the source preparation they share and
// the song identity remap.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"
#include "features/player/data/seek_preview_request.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/play_queue_dao.h"
#include "utils/catalog_source.h"

#include <QElapsedTimer>

namespace tarlo {

namespace {
// An empty list gives 0, which is no valid index, so callers must test for emptiness before using
// the result. Otherwise the index is pulled to the nearest end: with size 4, index 9 becomes 3 and
// -2 becomes 0.
int clampIndex(int index, int size) { return size <= 0 ? 0 : std::clamp(index, 0, size - 1); }

// Passes the id along with the row's flag, so the verdict is that of catalogSourceFor and not of
// the flag alone.
bool rowIsExternal(const SongsTableData& row)
{
    return catalogSourceFor(row.isExternal, row.id) == CatalogSource::external;
}
} // namespace

// ---------------------------------------------------------------- the loading group's steps
// The selected song first (its source, the decks stopped, its apply and its
// start), the apply of the active queue, and the fill of the rest of the
// queue around the selected song in batches.

std::chrono::milliseconds QueueLoading::sourceApplyTimeout(const PreparedQueueItem& prepared) const
{
    // An external song that was prepared as a file opens like a local one, so it is held to
    // playerOperation; the remote limit is for an external row whose source is still not a file.
    if (!rowIsExternal(prepared.row) || prepared.source.kind == PlaybackSourceKind::file) {
        return deps_.timeouts.playerOperation;
    }
    return deps_.timeouts.remoteSourceLoad;
}

// Announces the song, prepares its source, quiets both decks, applies that one source at index 0
// and then starts or pauses it. The result is empty for empty rows; otherwise it is the item that
// ended up in use, which after a retry is the second one prepared. loadRemainingQueue needs that
// item to build the queue around it.
QCoro::Task<std::optional<PreparedQueueItem>> QueueLoading::loadSelectedSong(
    bool autoPlay, int generation, QList<SongsTableData> rows, int selected, OperationToken token,
    Micros initialPosition, bool holdPlayback, SelectedSongStart start)
{
    // The handler can be destroyed while this coroutine is suspended, so the pointer has to be
    // tested after an await before a member is touched.
    const QPointer<QueueLoading> self(this);
    // Tests self first because throwIfSuperseded is itself a member. Call it after an await and
    // before changing shared state, or a superseded load would write over the newer one.
    auto check = [&] {
        if (!self) {
            throw OperationCancelledException();
        }
        throwIfSuperseded(token, generation);
    };
    if (rows.isEmpty()) {
        // The argument is the one replaceQueueAtOnce fills with its persist flag, so the emptied
        // queue is not saved from here.
        co_await deps_.clearQueueOnDecks(false);
        co_return std::nullopt;
    }
    const int s = clampIndex(selected, int(rows.size()));
    // s finds the song within rows, while queueIndex is the place announced in the anchor. They
    // differ when the caller gives an index of its own.
    const int queueIndex = start.queueIndex.value_or(s);
    const SongsTableData row = rows[s];
    check();
    setLoading(true);
    setLoadingSongId(row.id);
    // The anchor is set from the plain row before the source is ready, so listeners see the new
    // song while the preparation below may still take a while.
    setAnchor(TarloQueueReplacementMetadataAnchor{queueIndex, toQueueItem(row)});
    deps_.setMediaItem(anchor()->item);
    deps_.publishSnapshot();
    deps_.markTrace(QString::fromUtf8("selectedSourcePreparationStart"), true);
    PreparedQueueItem prepared;
    // A handler cannot co_await, so the failure is kept here and the retry runs after the catch
    // block.
    std::exception_ptr first;
    if (start.preparedStart) {
        prepared = *start.preparedStart;
    } else {
        try {
            prepared = co_await prepareSongSource(row, start.preferLockCaching, start.transcodeOffset,
                                                  start.fastSeekBridge);
        } catch (const PlaybackSourceUnavailableException&) {
            // An unavailable source and a cancel end the load at once; the other failures are kept
            // for the direct stream retry.
            throw;
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            first = std::current_exception();
        }
        check();
        // Without lock caching the retry would repeat the same request, so the error goes to the
        // caller as it is.
        if (first && !start.preferLockCaching) {
            std::rethrow_exception(first);
        }
        if (first) {
            AppLogger::warning(playbackWarning(QString::fromUtf8("Phase 1 lock-cached source failed for song=%1. Retrying with "
                                                        "direct stream. ")
                                             .arg(row.id),
                                         first));
            prepared = co_await prepareSongSource(row, false, start.transcodeOffset, start.fastSeekBridge);
        }
    }
    // Stamped after either way of getting the source, and again further down when a timed out
    // source is replaced, because the stamp belongs to the prepared item and not to the row.
    deps_.stampReplayGainStart(prepared, rows, s);
    check();
    // Asked once the source is ready but before a deck is touched, so a start that is no longer
    // wanted leaves the current playback running.
    if (start.isStillWanted && !start.isStillWanted()) {
        // A claimed preview download would stream on into a source nobody plays.
        if (const auto preview = std::dynamic_pointer_cast<SeekPreviewAudioSource>(prepared.audioSource)) {
            preview->dispose();
        }
        throw OperationCancelledException();
    }
    PlaybackDeck* deck = deps_.mainDeck();
    // Looks at the processing state alone, not at whether the deck is playing, so a deck that is
    // loaded but already paused gets the pause command too.
    auto audible = [](PlaybackDeck* d) {
        return d->processingState() != ProcessingState::loading && d->processingState() != ProcessingState::idle;
    };
    // The three commands share one handler: if the first pause times out, the second pause and the
    // stop are not sent either. The load then goes on to the apply, which replaces the sources
    // anyway. An error other than a timeout leaves the method.
    try {
        if (audible(deck)) {
            {
                std::function<QCoro::Task<void>()> pauseDeck = [deck] { return deck->pause(); };
                PlayerOperationOptions pauseOptions = {.timeout = deps_.timeouts.deckCommand, .songId = row.id};
                co_await runPlayerOperation(std::move(pauseDeck), generation, QString::fromUtf8("replace queue phase 1 pause"), std::move(pauseOptions));
            }
        }
        // The second deck is optional. It is named in the options because the operation acts on it
        // and not on the main deck.
        if (PlaybackDeck* second = deps_.secondDeck(); second && audible(second)) {
            {
                std::function<QCoro::Task<void>()> pauseSecond = [second] { return second->pause(); };
                PlayerOperationOptions pauseSecondOptions = {.timeout = deps_.timeouts.deckCommand, .songId = row.id,
                                                             .deck = second};
                co_await runPlayerOperation(std::move(pauseSecond), generation, QString::fromUtf8("replace queue phase 1 pause deck"), std::move(pauseSecondOptions));
            }
        }
        // Asked again because the awaits above let other code run, and the main deck may be a
        // different one by now.
        deck = deps_.mainDeck();
        {
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            PlayerOperationOptions stopOptions = {.timeout = deps_.timeouts.deckCommand, .songId = row.id};
            co_await runPlayerOperation(std::move(stopDeck), generation, QString::fromUtf8("replace queue phase 1 stop"), std::move(stopOptions));
        }
    } catch (const PlaybackLoadTimeoutException&) {
        check();
    }
    check();
    deps_.publishSnapshot();
    if (rowIsExternal(row) && prepared.source.kind != PlaybackSourceKind::file) {
        deps_.markTrace(QString::fromUtf8("remoteWarmupComplete"), false);
    }
    check();
    // The old window is dropped only after the source was prepared and the decks were told to
    // stop, so a failed preparation does not empty it.
    deps_.resetQueueWindow();
    check();
    deps_.forgetCompletedSidecars();
    // From here the deck holds the selection: a restored place still
    // pending would stay the current item with its saved position.
    deps_.clearPendingRestore();
    deps_.showOnlyInWindow(prepared.item);
    // Replaces the first anchor, whose item came from the bare row, with the item the preparation
    // returned. Window, anchor and media item then name the same item before the snapshot goes
    // out.
    setAnchor(TarloQueueReplacementMetadataAnchor{queueIndex, prepared.item});
    deps_.setMediaItem(prepared.item);
    deps_.publishSnapshot();
    deps_.markTrace(QString::fromUtf8("selectedSourceApplyStart"), false);
    IndexedSourceList selectedSource = IndexedSourceList() << prepared.audioSource;
    // A local file on a deck whose filters carry the song's level opens
    // playing when the start goes on to play: a paused open and a play
    // after it leave the output waiting for the open. A stream keeps the
    // paused open, whose buffering may stall.
    const bool startWithLoad = deps_.mpvBackend && prepared.source.kind == PlaybackSourceKind::file
        && initialPosition == Micros(0) && !holdPlayback && !sidecarStart() && !deps_.recoveryDecidesPlay()
        && (deps_.shouldPlay() == true || (autoPlay && deps_.shouldPlay() != false));
    // Set when the stream did not open but recovery has accepted the song. The method then still
    // returns the item, so the rest of the queue can be filled, but it does not start playback
    // itself.
    bool openFailed = false;
    std::exception_ptr timedOut;
    try {
        // The list holds one source, hence index 0. The queue position of the song plays no part
        // until the fill puts its neighbours around it.
        co_await applyActiveQueue(std::move(selectedSource), generation, 0, initialPosition, true, row.id,
                                           sourceApplyTimeout(prepared), token, startWithLoad);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const PlaybackLoadTimeoutException&) {
        // Kept for later because the retry has to await, which is not possible inside the handler.
        timedOut = std::current_exception();
    } catch (...) {
        if (!self) {
            throw OperationCancelledException();
        }
        // The load goes on (the queue fills in around it), and the recovery
        // ladder takes the song over when it ends.
        const auto sequence = deps_.mainDeck()->sequence();
        // The hand-over needs proof that the failure concerns this song: the deck must hold
        // exactly one source and it must be the very object applied here. A file never qualifies,
        // so its error is thrown on.
        const bool onDeck = prepared.source.kind != PlaybackSourceKind::file && sequence.size() == 1
            && sequence.first() == prepared.audioSource;
        if (!deps_.handOverUnopenedStream(onDeck, row.id)) {
            throw;
        }
        openFailed = true;
    }
    if (timedOut) {
        if (!self) {
            throw OperationCancelledException();
        }
        deps_.showOnlyInWindow(prepared.item);
        check();
        // A seek into this song waits for the start: the song starts again
        // at its target from a fresh source, once.
        const SeekHandle seek = deps_.pendingSeek();
        // The retry is meant for a start from zero that a seek into the same song is waiting on. A
        // start at a given position, a seek made by remote recovery, another song's seek or one
        // that was already retried all get the timeout back.
        if (initialPosition != Micros(0) || !seek || seek->isRemoteRecovery || seek->songId != row.id
            || seek->recoveryAttempts != 0) {
            std::rethrow_exception(timedOut);
        }
        deps_.bypassLockCaching(row.id, QString::fromUtf8("phase 1 queue apply failed"));
        // Counted before the awaits below, so a further timeout with the same seek finds a count
        // other than 0 and does not start a second retry.
        seek->recoveryAttempts = 1;
        seek->setPhase(SeekPhase::recovering);
        // Copied before the awaits, so the offset and the apply below work from the same target
        // even if the seek is changed meanwhile.
        const Micros target = seek->target;
        deps_.setMediaItem(prepared.item);
        OptMicros offset = start.transcodeOffset;
        bool inPlace = false;
        try {
            inPlace = co_await deps_.canSeekInPlace(target, seek, token);
        } catch (const OperationCancelledException&) {
            // A newer seek took over meanwhile: the start itself goes on.
        }
        check();
        if (inPlace) {
            // Integer division cuts the target down to whole seconds: 83,456,789 becomes 83 and
            // then 83,000,000. The apply below still receives the full target.
            offset = Micros(target.count() / 1'000'000 * 1'000'000);
            seek->path = QString::fromUtf8("transcodeOffset");
        }
        AppLogger::warning(playbackWarning(QString::fromUtf8("Phase 1 queue apply failed; preparing a fresh source. "),
                                           timedOut));
        // Lock caching is off for the fresh source, in line with the bypass noted above. If the
        // seek cannot be done in place, offset still holds the value the caller gave.
        prepared = co_await prepareSongSource(row, false, offset, start.fastSeekBridge);
        deps_.stampReplayGainStart(prepared, rows, s);
        check();
        deps_.showOnlyInWindow(prepared.item);
        setAnchor(TarloQueueReplacementMetadataAnchor{s, prepared.item});
        deps_.setMediaItem(prepared.item);
        // This apply stands outside the try block, so a second timeout is not caught and ends the
        // load.
        co_await applyActiveQueue(IndexedSourceList() << prepared.audioSource, generation, 0, target, true,
                                           row.id, deps_.timeouts.downloadingLoadCap, token);
    }
    check();
    deps_.markTrace(QString::fromUtf8("selectedSourceApplyComplete"), false);
    deps_.publishMediaQueue();
    deps_.setMediaItem(prepared.item);
    // shouldPlay has three states: true starts the song, false keeps it paused even with autoPlay,
    // and unset leaves the choice to autoPlay. It is read anew here because the user may have
    // pressed play or pause during the load.
    const bool startNow = !openFailed && !holdPlayback && (deps_.shouldPlay() == true || (autoPlay && deps_.shouldPlay() != false));
    if (startNow) {
        // Not awaited, so the caller can go on to the queue fill without waiting for playback to
        // begin.
        launchDetached(deps_.playWithFocus(), QString::fromUtf8("Selected song start"));
    } else if (!openFailed || startWithLoad) {
        // After a failed open the deck is normally left to recovery. With startWithLoad it was
        // told to open playing, so the pause is sent even then.
        try {
            co_await deps_.pauseMainDeck(QString::fromUtf8("selected song pause"));
        } catch (const TimeoutException&) {
            // A pause that does not answer does not end the start.
        }
        check();
    }
    deps_.publishSnapshot();
    co_return prepared;
}

// Puts sources on the main deck and marks the queue as applied only when the deck accepted them
// and nothing was cancelled meanwhile. Between enterApply and leaveApply the object counts as
// applying; both exits must call leaveApply, unless the object itself is gone.
QCoro::Task<void> QueueLoading::applyActiveQueue(IndexedSourceList sources, int generation, int initialIndex,
                                                 Micros initialPosition, bool preload,
                                                 std::optional<QString> songId,
                                                 std::optional<std::chrono::milliseconds> timeout,
                                                 std::optional<OperationToken> token, bool startWithLoad)
{
    // Cleared first, so a failure or cancel at any later step leaves the queue marked as not
    // applied.
    setActiveApplied(false);
    deps_.clearRecoveryBeforeApply();
    if (token) {
        token->throwIfCancelled();
    }
    if (deps_.isDisposed()) {
        throw OperationCancelledException();
    }
    const QPointer<QueueLoading> self(this);
    enterApply();
    try {
        PlaybackDeck* deck = deps_.mainDeck();
        if (startWithLoad) {
            // The volume the play after the load would find, in place before output starts.
            co_await deps_.applyDeckVolumes();
            if (!self || deps_.isDisposed()) {
                throw OperationCancelledException();
            }
        }
        // Holds its own copy of the sources because it may be stored in a std::function. The
        // starting variant takes neither position nor preload, which is why loadSelectedSong asks
        // for it only at position zero. For the other one, zero is passed as no position at all.
        auto apply = [deck, sources, initialIndex, initialPosition, preload, startWithLoad] {
            if (startWithLoad) {
                return deck->setAudioSourcesStarting(sources, initialIndex);
            }
            return deck->setAudioSources(sources, initialIndex,
                                         initialPosition > Micros(0) ? OptMicros(initialPosition) : std::nullopt,
                                         preload);
        };
        // Generations below 1 stand for an apply outside a tracked load: it is awaited directly,
        // and the timeout and songId arguments have no effect.
        if (generation < 1) {
            co_await apply();
        } else {
            {
                std::function<QCoro::Task<void>()> timedApply = apply;
                // The deadline may stretch for a download only when the song is opened ahead. A
                // start at a position other than zero asks for a fixed deadline.
                PlayerOperationOptions applyOptions = {.timeout = timeout,
                                         .songId = songId,
                                         .extendWhileDownloading = preload,
                                         .fixedLoadDeadline = initialPosition != Micros(0)};
                co_await runPlayerOperation(std::move(timedApply), generation, QString::fromUtf8("active queue apply"), std::move(applyOptions));
            }
        }
    } catch (...) {
        // The applying state is left before the token is asked, since that call can throw. If the
        // token was cancelled, its exception replaces the deck's error, so callers see a cancel
        // and do not begin a retry.
        if (self) {
            leaveApply();
        }
        if (token) {
            token->throwIfCancelled();
        }
        throw;
    }
    if (!self) {
        throw OperationCancelledException();
    }
    // Comes before the cancel tests for the same reason: if one of them throws, the applying state
    // has already been left.
    leaveApply();
    if (token) {
        token->throwIfCancelled();
    }
    if (deps_.isDisposed()) {
        throw OperationCancelledException();
    }
    setActiveApplied(true);
    co_await deps_.applyDeckVolumes();
}

// Fills the deck behind the selected song first and in front of it second, so the upcoming songs
// are there earliest. The selected source must already stand alone on the deck, because appending
// and inserting at index 0 both count on it. Results are gathered by row index and published once,
// at the end.
QCoro::Task<void> QueueLoading::loadRemainingQueue(bool windowed, int generation, bool persist,
                                                   QList<SongsTableData> rows, int selected,
                                                   PreparedQueueItem selectedItem, OperationToken token)
{
    const QPointer<QueueLoading> self(this);
    const int s = clampIndex(selected, int(rows.size()));
    QList<SongsTableData> before = rows.mid(0, s);
    QList<SongsTableData> after = rows.mid(s + 1);
    QList<SongsTableData> deferredBefore;
    QList<SongsTableData> deferredAfter;
    // Keeps the rows nearest the selection. With s = 300 and a keepBehind of 50, rows 0 to 249 are
    // deferred and rows 250 to 299 are loaded.
    if (windowed && before.size() > deps_.limits.keepBehind) {
        deferredBefore = before.mid(0, before.size() - deps_.limits.keepBehind);
        before = before.mid(before.size() - deps_.limits.keepBehind);
    }
    // Here the nearest rows are at the front. With 500 rows, s = 300 and a releaseBatch of 100,
    // rows 301 to 400 are loaded and 401 to 499 are deferred.
    if (windowed && after.size() > deps_.limits.releaseBatch) {
        deferredAfter = after.mid(deps_.limits.releaseBatch);
        after = after.mid(0, deps_.limits.releaseBatch);
    }
    QElapsedTimer watch;
    watch.start();
    beginFillMetrics(int(rows.size()));
    // Keyed by index in rows, so walking the map gives queue order although the songs after the
    // selection are loaded before those in front of it.
    std::map<int, PreparedQueueItem> prepared;
    prepared.emplace(s, selectedItem);
    QStringList skipped;
    AppLogger::debug(QString::fromUtf8("Queue replacement phase 2 start: requested=%1 startIndex=%2 song=%3")
                         .arg(rows.size())
                         .arg(s)
                         .arg(selectedItem.item.id));
    // The first batch is small, so the nearest songs reach the deck without waiting for many
    // sources to resolve. A total of 100 gives (0, 8), (8, 64) and (72, 28); a total of 0 gives no
    // batch.
    auto batches = [](int total) {
        QList<std::pair<int, int>> out; // offset, count
        int offset = 0;
        bool firstBatch = true;
        while (offset < total) {
            const int size = std::min(firstBatch ? 8 : 64, total - offset);
            out.append({offset, size});
            offset += size;
            firstBatch = false;
        }
        return out;
    };
    const auto afterBatches = batches(int(after.size()));
    for (int b = 0; b < afterBatches.size(); ++b) {
        const int offset = afterBatches[b].first;
        const int size = afterBatches[b].second;
        std::function<QCoro::Task<void>(IndexedSourceList)> appendToDeck = [this](IndexedSourceList sources) { return deps_.mainDeck()->addAudioSources(sources); };
        // The index passed is the row index of the batch's first song: the selection's own index
        // plus one, plus the offset within the rows after it.
        co_await fillQueueBatch(std::move(appendToDeck), after.mid(offset, size), s + 1 + offset, generation, QString::fromUtf8("replace queue append after"), &prepared, &skipped, token);
        if (!self) {
            co_return;
        }
    }
    // Counts the songs really placed in front of the selection, which is the deck index for the
    // next batch. If one of the first 8 songs is skipped, the next batch goes in at 7, while its
    // row index still advances by 8. The closure shares the counter and so reads its value when
    // the insert runs.
    auto inserted = std::make_shared<int>(0);
    const auto beforeBatches = batches(int(before.size()));
    for (int b = 0; b < beforeBatches.size(); ++b) {
        const int offset = beforeBatches[b].first;
        const int size = beforeBatches[b].second;
        std::function<QCoro::Task<void>(IndexedSourceList)> insertIntoDeck = [this, inserted](IndexedSourceList sources) { return deps_.mainDeck()->insertAudioSources(*inserted, sources); };
        // The deferred head is added because the loaded rows begin after it. Without it the map
        // keys would point at the wrong rows.
        const int n = co_await fillQueueBatch(std::move(insertIntoDeck), before.mid(offset, size), int(deferredBefore.size()) + offset, generation, QString::fromUtf8("replace queue insert before"), &prepared, &skipped, token);
        if (!self) {
            co_return;
        }
        *inserted += n;
    }
    noteFillTotals(watch.elapsed());
    QList<PlaybackQueueItem> items;
    // Position of the selected song among the loaded items, which is lower than s when rows in
    // front were deferred or skipped. With s = 300, 250 rows deferred and 2 of the other 50
    // skipped, w is 48.
    int w = 0;
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
        if (it->first == s) {
            w = int(items.size());
        }
        items << it->second.item;
    }
    throwIfSuperseded(token, generation);
    co_await deps_.clearInactiveDeck(generation, selectedItem.item.id);
    if (!self) {
        co_return;
    }
    // Deferred rows become plain queue entries without a prepared source, so a long queue costs no
    // source resolving for them here.
    QList<DeferredQueueEntry> tail;
    for (const auto& row : deferredAfter) {
        tail << LogicalQueue::entryForRow(row);
    }
    QList<DeferredQueueEntry> head;
    for (const auto& row : deferredBefore) {
        head << LogicalQueue::entryForRow(row);
    }
    // Head, items and tail together restore the order of rows, less the skipped songs. The pending
    // ids are cleared only once the real queue has taken their place.
    deps_.placeLoadedQueue(head, items, tail);
    clearPendingIds();
    if (items.size() < 2) {
        clearAnchor();
        clearEditAnchor();
    } else {
        setAnchor(TarloQueueReplacementMetadataAnchor{w, selectedItem.item});
    }
    // The watch is never restarted, so these times add up from the start of the fill. The cost of
    // one step is its value less the one before it.
    noteFillMetric(QString::fromUtf8("deckClearMs"), watch.elapsed());
    deps_.publishMediaQueue();
    noteFillMetric(QString::fromUtf8("queuePublishMs"), watch.elapsed());
    deps_.publishSnapshot();
    noteFillMetric(QString::fromUtf8("snapshotMs"), watch.elapsed());
    noteFillMetric(QString::fromUtf8("prepared"), int(items.size()));
    noteFillMetric(QString::fromUtf8("skipped"), int(skipped.size()));
    noteFillMetric(QString::fromUtf8("deferred"), int(tail.size()));
    co_await deps_.applyLoopMode();
    // Uses locals only, which is why it may come before self is tested again after the await.
    AppLogger::debug(QString::fromUtf8("Queue replacement phase 2 complete: requested=%1 prepared=%2 skipped=%3 skippedIds=%4")
                         .arg(rows.size())
                         .arg(items.size())
                         .arg(skipped.size())
                         .arg(skipped.join(QLatin1Char(','))));
    if (persist && self) {
        // The callback may run after this object is gone, so it carries its own guarded pointer
        // and a copy of the watch instead of references to this frame.
        const QPointer<QueueLoading> guard(this);
        std::function<void()> saveStarts = [guard, watch] {
            if (guard) {
                guard->noteFillMetric(QString::fromUtf8("persistStartMs"), watch.elapsed());
            }
        };
        co_await deps_.persistWholeQueue(QString::fromUtf8("queue replacement (phase 2)"), std::move(saveStarts));
        if (self) {
            noteFillMetric(QString::fromUtf8("persistMs"), watch.elapsed());
        }
    }
}

// Prepares the whole list and applies it in one go, with no window and no batches. The song
// therefore has to wait for every source to be prepared, unlike in the two phases above.
QCoro::Task<void> QueueLoading::replaceQueueAtOnce(QList<SongsTableData> rows, bool autoPlay, bool persist,
                                                   int startIndex, std::optional<OperationToken> token,
                                                   Micros initialPosition, bool forcePreloadWhenPaused,
                                                   bool preloadWhenPaused)
{
    const QPointer<QueueLoading> self(this);
    // When a load was already under way, ending it is left to whoever began it; finishQueueLoad is
    // then skipped on success and on failure alike.
    const bool wasLoading = isLoading();
    // Taken once at the start. When generation_ no longer equals it, a newer load has begun and
    // this one gives up at its next check.
    const int g = generation_;
    auto check = [&] {
        if (!self || (token && token->isCancelled()) || g != generation_) {
            throw OperationCancelledException();
        }
    };
    try {
        if (!rows.isEmpty()) {
            check();
            const int s = clampIndex(startIndex, int(rows.size()));
            setLoading(true);
            setLoadingSongId(rows[s].id);
            setAnchor(TarloQueueReplacementMetadataAnchor{s, toQueueItem(rows[s])});
            deps_.setMediaItem(anchor()->item);
            deps_.publishSnapshot();
        }
        QList<PreparedQueueItem> items;
        bool retryDirect = false;
        try {
            items = co_await prepareSources(rows, true);
        } catch (const PlaybackSourceUnavailableException&) {
            check();
            throw;
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            if (!self) {
                throw OperationCancelledException();
            }
            AppLogger::warning(playbackWarning(
                QString::fromUtf8("Queue preparation failed while lock-cached sources were enabled. Retrying with "
                                  "direct-stream sources. "),
                std::current_exception()));
            retryDirect = true;
        }
        // The retry prepares the whole list again, not just the song that failed, because nothing
        // from the first attempt was kept. A failure here goes to the caller.
        if (retryDirect) {
            items = co_await prepareSources(rows, false);
        }
        check();
        if (items.isEmpty()) {
            co_await deps_.clearQueueOnDecks(persist);
        } else {
            // Clamped against the prepared items, since this index is used on queueItems and
            // sources and not on rows.
            const int index = clampIndex(startIndex, int(items.size()));
            QList<PlaybackQueueItem> queueItems;
            IndexedSourceList sources;
            // Both lists grow in step, so one index means the same song in the window and on the
            // deck.
            for (const auto& item : items) {
                queueItems << item.item;
                sources << item.audioSource;
            }
            deps_.assignWindow(queueItems);
            deps_.clearPendingRestore();
            deps_.resetQueueWindow();
            // A paused queue opens its song ahead only where asked, else as gapless playback would.
            const bool preload =
                autoPlay || forcePreloadWhenPaused || (preloadWhenPaused && deps_.gapless());
            co_await applyActiveQueue(sources, g, index, initialPosition, preload, queueItems[index].id, std::nullopt,
                                      token);
            check();
            co_await deps_.clearInactiveDeck(g, queueItems[index].id);
            check();
            deps_.publishMediaQueue();
            deps_.setMediaItem(queueItems[index]);
            if (autoPlay) {
                // Playback is not awaited, so saving and the last snapshot do not depend on how
                // long the start takes.
                launchDetached(deps_.playWithFocus(), QString::fromUtf8("Queue start"));
            } else {
                try {
                    co_await deps_.pauseMainDeck(QString::fromUtf8("queue replacement pause"));
                } catch (const TimeoutException&) {
                    // As in the first phase: the queue is in place, only the pause hangs.
                }
                check();
            }
            if (persist) {
                co_await deps_.persistWholeQueue(QString::fromUtf8("queue replacement"), {});
            }
            deps_.publishSnapshot();
        }
        if (!wasLoading) {
            deps_.finishQueueLoad(g, false, std::nullopt);
        }
    } catch (...) {
        // The loading state has to end on failure as well, or it would stay on after an error. The
        // exception is still passed on.
        if (self && !wasLoading) {
            deps_.finishQueueLoad(g, false, std::nullopt);
        }
        throw;
    }
}

// Resolves one batch and hands the usable sources to insert in a single call. It returns how many
// songs went in, or 0 when none resolved or the insert failed in a way that may be skipped; the
// caller's insert position depends on that number. Timeouts and cancels are thrown and end the
// whole fill.
QCoro::Task<int> QueueLoading::fillQueueBatch(std::function<QCoro::Task<void>(IndexedSourceList)> insert,
                                              QList<SongsTableData> batch, int firstIndex, int generation,
                                              QString label, std::map<int, PreparedQueueItem>* prepared,
                                              QStringList* skipped, OperationToken token)
{
    const QPointer<QueueLoading> self(this);
    throwIfSuperseded(token, generation);
    QElapsedTimer resolving;
    resolving.start();
    // The preparations are all handed out before the first one is awaited, so they can overlap.
    // Awaiting them in list order keeps the batch in queue order whichever finishes first.
    QList<Completer<std::optional<PreparedQueueItem>>> pending;
    for (const auto& row : batch) {
        pending << share(prepareQueueFillItem(row));
    }
    QList<std::pair<int, PreparedQueueItem>> ready;
    for (int i = 0; i < pending.size(); ++i) {
        auto result = co_await pending[i].wait();
        if (result) {
            // The index counts skipped songs too, so it stays the row index. With firstIndex 301
            // the third song is stored as 303 even if the second one had no source.
            ready.append({firstIndex + i, *result});
        } else {
            skipped->append(batch[i].id);
        }
    }
    if (!self) {
        throw OperationCancelledException();
    }
    addFillResolveMs(resolving.elapsed());
    throwIfSuperseded(token, generation);
    if (ready.isEmpty()) {
        co_return 0;
    }
    countFillBatch();
    QElapsedTimer inserting;
    inserting.start();
    IndexedSourceList sources;
    for (const auto& entry : ready) {
        sources << entry.second.audioSource;
    }
    try {
        {
            std::function<QCoro::Task<void>()> insertBatch = [insert, sources] { return insert(sources); };
            PlayerOperationOptions insertOptions = {.songId = ready.first().second.item.id,
                                     .reloadQueueOnTimeout = true,
                                     .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(insertBatch), generation, label, std::move(insertOptions));
        }
    } catch (const PlaybackLoadTimeoutException& timeout) {
        // After a timeout it is unknown whether the deck took the songs, so skipping the batch
        // could leave deck and queue out of step. If the exception names no song, the first of the
        // batch is recorded as the failed one.
        setFailedSongId(timeout.songId() ? timeout.songId() : std::optional<QString>(ready.first().second.item.id));
        AppLogger::warning(QString::fromUtf8("Queue fill \"%1\" timed out for %2 songs; aborting the uncertain player state.")
                               .arg(label)
                               .arg(ready.size()));
        throw;
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        // One failed insert drops the whole batch, since the error does not tell which song caused
        // it. None of them enters prepared, and the 0 returned keeps the next insert position
        // right.
        for (const auto& entry : ready) {
            skipped->append(entry.second.item.id);
            deps_.bypassLockCaching(entry.second.item.id, QString::fromUtf8("queue fill batch failed"));
        }
        AppLogger::warning(playbackWarning(
            QString::fromUtf8("Queue fill \"%1\" failed for %2 songs; skipping the batch. ").arg(label).arg(ready.size()),
            std::current_exception()));
        co_return 0;
    }
    addFillNativeMs(inserting.elapsed());
    // Recorded before the supersede test below, so prepared matches what the deck accepted even
    // when that test throws.
    for (const auto& entry : ready) {
        (*prepared)[entry.first] = entry.second;
    }
    throwIfSuperseded(token, generation);
    co_return int(ready.size());
}

// ---------------------------------------------------------------- phase 1

// ---------------------------------------------------------------- phase 2

QCoro::Task<void> TarloAudioHandler::clearInactiveDeck(int generation, QString songId)
{
    // Having no second deck is normal and leaves nothing to clear.
    PlaybackDeck* second = secondDeck_.get();
    if (!second) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    // Outside a tracked load the clear goes through the deck caller directly. Within one it runs
    // as a player operation, where the generation and the song id go along with it.
    if (generation < 1) {
        co_await decks_.call(second, [&] { return second->setAudioSources({}, std::nullopt, std::nullopt, true); },
                          QString::fromUtf8("inactive deck clear"));
    } else {
        std::function<QCoro::Task<void>()> clear = [second] {
            return second->setAudioSources({}, std::nullopt, std::nullopt, true);
        };
        PlayerOperationOptions options{.songId = songId, .deck = second};
        co_await loading_.runPlayerOperation(std::move(clear), generation, QString::fromUtf8("inactive deck clear"),
                                    std::move(options));
    }
    // The deck may have been removed or replaced during the clear, so it is looked up again before
    // the next commands.
    if (!self || !secondDeck_) {
        co_return;
    }
    // The emptied deck keeps the loop mode and the user's speed and pitch,
    // silent and paused; a deck that does not answer is left out of step.
    second = secondDeck_.get();
    // Asked after each command below. If the decks change roles in between, going on would mute
    // and pause a deck that is now the main one.
    const auto stillSecond = [&] { return self && secondDeck_.get() == second; };
    co_await commandInactiveDeck(second, [&] { return second->setLoopMode(player_->loopMode()); }, QString::fromUtf8("loop mode"));
    if (!stillSecond()) {
        co_return;
    }
    // Behind any adjustment under way, so the user's latest one is the one kept.
    auto adjust = [self, deck = QPointer<PlaybackDeck>(second)]() -> QCoro::Task<void> {
        // The chain may run this much later, so it checks again that the deck is still the second
        // one, and it reads the adjustments at that moment instead of when it was queued.
        if (self && deck && deck == self->secondDeck_.get()) {
            co_await self->applyAdjustmentsToDeck(deck.data(), self->published_.adjustments());
        }
    };
    co_await commandInactiveDeck(second, [&] { return adjustmentsChain_.run(adjust); }, QString::fromUtf8("playback adjustments"));
    if (!stillSecond()) {
        co_return;
    }
    co_await commandInactiveDeck(second, [&] { return second->setVolume(0); }, QString::fromUtf8("volume"));
    if (!stillSecond()) {
        co_return;
    }
    co_await commandInactiveDeck(second, [&] { return second->pause(); }, QString::fromUtf8("pause"));
}

// ---------------------------------------------------------------- aliases

QCoro::Task<void> TarloAudioHandler::applySongIdentityAliases(QHash<QString, QString> pairs)
{
    // A false answer means there is nothing to remap, so no queue edit is started and nothing is
    // published or saved.
    if (!queue_.addAliases(pairs)) {
        co_return;
    }
    // Nothing waits for the remap, and a queue that keeps an old id still
    // plays: a failure is only noted.
    auto noted = [](QCoro::Task<void> remap) -> QCoro::Task<void> {
        // A cancel is dropped without a note, other errors are logged. The wrapper takes the task
        // by value because it runs detached, after the calling method has returned.
        try {
            co_await std::move(remap);
        } catch (const OperationCancelledException&) {
        } catch (...) {
            AppLogger::debug(QString::fromUtf8("Song identity queue remap skipped: ") + errorText(std::current_exception()));
        }
    };
    // Runs as a queue edit, so the remap takes its turn in that lane. The method itself returns
    // without waiting for it.
    launchDetached(noted(lanes_.runQueueEdit(
                       [this](OperationToken) -> QCoro::Task<void> {
                           // The ids also live in the original order, the pending ids and the
                           // media item. They are all mapped before anything is published, so
                           // listeners do not see old and new ids side by side.
                           queue_.useCanonicalIds();
                           if (transport_.originalOrder()) {
                               QStringList order = *transport_.originalOrder();
                               for (auto& id : order) {
                                   id = queue_.canonicalSongId(id);
                               }
                               transport_.setOriginalOrder(std::move(order));
                           }
                           if (loading_.pendingIds()) {
                               // The list is changed as a copy and set back whole; an absent list
                               // stays absent instead of becoming an empty one.
                               QStringList ids = *loading_.pendingIds();
                               for (auto& id : ids) {
                                   id = queue_.canonicalSongId(id);
                               }
                               loading_.setPendingIds(std::move(ids));
                           }
                           if (published_.mediaItem()) {
                               auto item = *published_.mediaItem();
                               item.id = queue_.canonicalSongId(item.id);
                               setMediaItem(item);
                           }
                           publishMediaQueue();
                           publishSnapshot();
                           persistence_.scheduleQueuePersistence(QString::fromUtf8("song identity alias update"));
                           co_return;
                       },
                       false)),
                   QString::fromUtf8("Song identity queue remap"));
}

// libmpv reports a stream that does not open as a failed apply. A stream
// standing alone on the deck (or a file the deck picked and could not open)
// then failed like any stream: when no recovery
// runs yet, the ladder takes it over once the load ends (one rebuild, then a
// skip or a quiet stop) and the answer is true. Inside the ladder's own
// rebuild the failure stays a failure, which leads to the skip. Called from
// inside the catch block.
bool TarloAudioHandler::handOverUnopenedStream(bool streamOnDeck, const QString& songId)
{
    // All three conditions must hold: recovery idle, none in progress and the stream alone on the
    // deck. On false the caller rethrows the error it is handling.
    if (!recovery_.idleAfterFailure() || recovery_.recoveryInProgress() || !streamOnDeck) {
        return false;
    }
    AppLogger::warning(playbackWarning(QString::fromUtf8("Stream did not open for song=%1; recovering. ").arg(songId),
                                       std::current_exception()));
    // Leaves a request instead of starting recovery here, because the load is still running and
    // the rest of the queue has yet to be filled.
    recovery_.setRestartRequestedDuringLoad(true);
    return true;
}

} // namespace tarlo
