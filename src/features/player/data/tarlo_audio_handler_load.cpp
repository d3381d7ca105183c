// Queue replacement: the guarded load, its two phases and the deck steps
// that loads share.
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
// An empty or negative size gives 0, which is no valid index, so callers test for emptiness before
// they index with the result. With three entries, 7 becomes 2 and -1 becomes 0.
int clampIndex(int index, int size) { return size <= 0 ? 0 : std::clamp(index, 0, size - 1); }

// Both the row's flag and its id go into the decision. loadQueueRows looks at the flag alone when
// it decides which ids to canonicalise.
bool rowIsExternal(const SongsTableData& row)
{
    return catalogSourceFor(row.isExternal, row.id) == CatalogSource::external;
}
} // namespace

// Any wait can let another command run, so the load steps call this after they resume. A cancelled
// token, a generation that is no longer the current one and a disposed engine all end the work
// through the same exception. It reads members, so a coroutine that may outlive the handler has to
// test its QPointer first.
void TarloAudioHandler::throwIfSuperseded(const OperationToken& token, int generation) const
{
    if (token.isCancelled() || generation != loadGeneration_ || disposed_) {
        throw OperationCancelledException();
    }
}

// Reduces the rows to their ids, in row order, and leaves the counting to the overload below.
int TarloAudioHandler::mapStartIndex(const QStringList& ids, int startIndex, const QList<SongsTableData>& rows)
{
    QStringList rowIds;
    rowIds.reserve(rows.size());
    for (const auto& row : rows) {
        rowIds.append(row.id);
    }
    return mapStartIndex(ids, startIndex, rowIds);
}

// Translates an index into the requested ids to an index into the ids that were found, by counting
// the found ids ahead of it. With a, b, c, d requested, start 2 and b missing, one known id
// precedes c, so the result is 1. If c itself is missing, the count is 2 and points at d, the next
// song. A missing last song falls back to the new last one through the clamp.
int TarloAudioHandler::mapStartIndex(const QStringList& ids, int startIndex, const QStringList& rowIds)
{
    if (rowIds.isEmpty()) {
        return 0;
    }
    const QSet<QString> known(rowIds.begin(), rowIds.end());
    const int s = clampIndex(startIndex, int(ids.size()));
    int count = 0;
    for (int i = 0; i < s; ++i) {
        if (known.contains(ids[i])) {
            ++count;
        }
    }
    return clampIndex(count, int(rowIds.size()));
}

// Shows a selection as loading before its queue load arrives: it puts nothing on the lane. Raising
// userCommandCount_ makes the guard of an earlier selection stand down. The returned attempt
// number is the ticket that isSelectionTraceCurrent and recordSelectionTraceStep take, so that
// steps reported late for an older selection are ignored.
int TarloAudioHandler::markSelectionLoading(QString songId, bool isExternal, SongsTableData row)
{
    ++userCommandCount_;
    diagnostics_.startStartupTrace(songId, isExternal);
    // Set ahead of beginQueueLoad, which searches these rows first for the item to show while
    // loading.
    suppliedRows_ = QList<SongsTableData>{row};
    navigation_.intent().reset();
    prepareTransport(false, true);
    beginQueueLoad(true, songId);
    // beginQueueLoad sets the anchor itself when it finds a row under songId. Setting it here as
    // well covers a row whose own id differs from songId. The index is 0 because the row is so far
    // the whole queue.
    anchor_ = TarloQueueReplacementMetadataAnchor{0, toQueueItem(row)};
    setMediaItem(anchor_->item);
    publishSnapshot();
    return diagnostics_.startupTrace()->attempt;
}

// Turns false as soon as a newer trace has started, and also once this trace no longer awaits the
// handler, that is when a queue load has taken the selection over.
bool TarloAudioHandler::isSelectionTraceCurrent(int sequence) const
{
    const auto& trace = diagnostics_.startupTrace();
    return trace && trace->attempt == sequence && trace->awaitingHandler;
}

// Steps can be reported after the user has picked something else; the sequence number keeps them
// out of the newer trace.
void TarloAudioHandler::recordSelectionTraceStep(int sequence, QString stage)
{
    const auto& trace = diagnostics_.startupTrace();
    if (!trace || trace->attempt != sequence) {
        return;
    }
    diagnostics_.markTrace(stage);
    // When provisional saving fails, the loading state is ended here, provided no real load has
    // taken the selection over and the same song is still shown as loading. Without these two
    // conditions a late failure would end the loading state of a load that is running well.
    if (stage == QLatin1String("provisionalPersistenceFailed") && trace->awaitingHandler
        && loadingSongId_ == trace->songId) {
        finishQueueLoad(loadGeneration_, true, trace->songId);
    }
}

// ---------------------------------------------------------------- entries

QCoro::Task<void> TarloAudioHandler::replaceQueue(QStringList songIds, ReplaceQueueOptions options)
{
    // A new queue measures its own healthy play, even when it starts on the
    // song and deck index that played.
    consecutiveSkipCount_ = 0;
    healthyPlayTime_ = Micros(0);
    std::optional<QString> selected;
    if (!songIds.isEmpty()) {
        selected = songIds[clampIndex(options.startIndex, int(songIds.size()))];
    }
    // guardUserSelection may run this twice, so the captures are copies that stay intact for a
    // second run. The lambda is no coroutine itself: it passes the values on to loadQueueIds,
    // whose own frame then owns them.
    std::function<QCoro::Task<void>()> loadIds = [this, songIds, options]() {
            return loadQueueIds(songIds, options.autoPlay, options.expandMatchFlows, false, options.startIndex,
                                options.originalOrder);
        };
    co_await guardUserSelection(selected, std::move(loadIds), std::nullopt);
}

// Works like replaceQueue for rows already at hand. The title is taken from the selected row, so a
// later drop report needs no library read.
QCoro::Task<void> TarloAudioHandler::replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options)
{
    consecutiveSkipCount_ = 0;
    healthyPlayTime_ = Micros(0);
    std::optional<QString> selected;
    std::optional<QString> title;
    if (!rows.isEmpty()) {
        const auto& row = rows[clampIndex(options.startIndex, int(rows.size()))];
        selected = row.id;
        title = row.title;
    }
    std::function<QCoro::Task<void>()> loadRows = [this, rows, options]() {
            return loadQueueRows(rows, options.autoPlay, options.expandMatchFlows, false, options.originalOrder,
                                 options.startIndex);
        };
    co_await guardUserSelection(selected, std::move(loadRows), title);
}

// A title that was passed in is returned without touching the library. The result is empty when
// the library has no row for the song.
QCoro::Task<std::optional<QString>> TarloAudioHandler::titleOf(QString songId, std::optional<QString> title)
{
    if (title) {
        co_return title;
    }
    const auto row = co_await inputs_.libraryDao->getSongById(songId);
    co_return row ? std::optional<QString>(row->title) : std::nullopt;
}

// Runs the load and then checks whether the wanted song really started, repeating the load once if
// it did not. It returns quietly when the song started, when a newer user command arrived, or when
// the timer has already reported the drop. After two runs without a start it throws
// PlaybackSelectionDroppedException. An exception from the load itself passes through at once,
// without a second run.
QCoro::Task<void> TarloAudioHandler::guardUserSelection(std::optional<QString> songId,
                                                        std::function<QCoro::Task<void>()> action,
                                                        std::optional<QString> title)
{
    const int selection = ++userCommandCount_;
    // An empty queue has no song to wait for, so the load runs once, without a timer and without a
    // check of the outcome.
    if (!songId) {
        co_await action();
        co_return;
    }
    const QString id = *songId;
    // Shared by the timer callback and this coroutine: the callback can fire while the coroutine
    // is suspended in the load, and the flag tells it afterwards that the user has been informed.
    auto givenUp = std::make_shared<bool>(false);
    std::shared_ptr<PlaybackTimer> timer = clock_->createTimer();
    const QPointer<TarloAudioHandler> self(this);
    timer->start(timeouts_.selectionStart, [this, self, selection, id, title, givenUp] {
        if (!self || selection != userCommandCount_) {
            return;
        }
        // loadWork sets expectedSongId_ right before it starts on its song. From then on the timer
        // stays silent and a slow open ends through the load's own time limits; the timer reports
        // selections that never got that far.
        if (expectedSongId_ && canonicalSongId(*expectedSongId_) == canonicalSongId(id)) {
            return;
        }
        *givenUp = true;
        AppLogger::warning(QString::fromUtf8("User selection ") + id + QString::fromUtf8(" has not started."));
        // The coroutine lambda gets everything as parameters and captures nothing. Parameters are
        // kept in the coroutine frame, while captures would vanish with the temporary lambda at
        // the first suspension.
        launchDetached(
            [](TarloAudioHandler* handler, QPointer<TarloAudioHandler> guard, QString id,
               std::optional<QString> title) -> QCoro::Task<void> {
                std::optional<QString> resolved = title;
                // A failed title lookup must not swallow the report: the signal is then emitted
                // without a title.
                try {
                    resolved = co_await handler->titleOf(id, title);
                } catch (...) {
                    resolved = std::nullopt;
                }
                if (guard && !guard->disposed_) {
                    emit guard->selectionDropped(id, resolved);
                }
            }(this, self, id, title),
            QString::fromUtf8("Selection drop report"));
    });
    int retry = 0;
    while (true) {
        // Each run has to prove itself. A startedSongId_ left over from the run before would pass
        // for a success, and an old reason would end up in the log.
        startedSongId_.reset();
        expectedSongId_.reset();
        notStartedReason_.reset();
        try {
            // When the load throws, the caller learns of the failure through the exception, so the
            // timer is cancelled first to avoid a drop report on top of it.
            co_await action();
        } catch (...) {
            timer->cancel();
            throw;
        }
        if (!self) {
            co_return;
        }
        // A newer command owns the outcome fields now, so whatever they say no longer concerns
        // this selection.
        if (selection != userCommandCount_) {
            break;
        }
        // Compared in canonical form because the loads canonicalise library ids: a song asked for
        // under an old id starts under its new one.
        if (startedSongId_ && canonicalSongId(*startedSongId_) == canonicalSongId(id)) {
            break;
        }
        const QString reason = notStartedReason_.value_or(QString::fromUtf8("notStarted"));
        AppLogger::warning(QString::fromUtf8("User selection %1 did not start (%2, retry %3).").arg(id, reason, QString::number(retry)));
        // The signal has already gone out, and throwing as well would report the same drop twice.
        if (*givenUp) {
            break;
        }
        // retry is 0 after the first run and 1 after the second, so the exception comes after the
        // second failed run.
        if (retry == 1) {
            timer->cancel();
            const auto resolved = co_await titleOf(id, title);
            throw PlaybackSelectionDroppedException(id, resolved);
        }
        ++retry;
    }
    timer->cancel();
}

// Sets the shuffle and loop state once the final order is known. prepareQueueReplacement has set
// the two flags earlier, but knows merely that an original order exists; the order itself is
// stored here, already mapped by the caller. A retry leaves all of it alone, because it continues
// the same queue and passes no order along.
void TarloAudioHandler::resetShuffleAndRepeat(bool isRetry, std::optional<QStringList> originalOrder)
{
    if (isRetry) {
        return;
    }
    shuffleEnabled_ = originalOrder.has_value();
    originalOrder_ = originalOrder;
    const auto settings = inputs_.readRuntimeSettings();
    loopMode_ = settings.queueEndStartAgain ? LoopMode::all : LoopMode::off;
}

// The part of a replacement that runs before the first wait, so the old load is cancelled and the
// new selection visible at once. The returned generation holds up to enqueueQueueLoad, which calls
// beginQueueLoad again and so replaces it. Code after that call must not compare against this
// value.
int TarloAudioHandler::prepareQueueReplacement(const QStringList& ids, bool autoPlay, bool isRetry,
                                               bool hasOriginalOrder, int startIndex,
                                               std::optional<QList<SongsTableData>> suppliedRows)
{
    cancelCrossfade();
    replayGain_.forgetSmartAlbumContexts();
    persistence_.clearPendingRestore();
    if (!isRetry) {
        shuffleEnabled_ = hasOriginalOrder;
        const auto settings = inputs_.readRuntimeSettings();
        loopMode_ = settings.queueEndStartAgain ? LoopMode::all : LoopMode::off;
    }
    navigation_.intent().reset();
    // Together with the navigation intent below, this has to be in place before beginQueueLoad,
    // which searches the supplied rows for the item to show and takes the anchor's index from the
    // intent.
    suppliedRows_ = suppliedRows;
    prepareTransport(false, autoPlay);
    const int b = clampIndex(startIndex, int(ids.size()));
    if (!ids.isEmpty()) {
        navigation_.intent().begin(b);
        // The id alone gives a first answer. A supplied row at the same place with the same id
        // knows better and overrides it.
        bool external = catalogSourceFor(std::nullopt, ids[b]) == CatalogSource::external;
        if (suppliedRows && b < suppliedRows->size() && (*suppliedRows)[b].id == ids[b]) {
            external = rowIsExternal((*suppliedRows)[b]);
        }
        diagnostics_.acceptStartupTrace(ids[b], external);
    }
    // Pending ids describe a queue of several songs; for a single song, and for an empty queue,
    // they stay unset.
    return beginQueueLoad(!ids.isEmpty(), ids.isEmpty() ? std::nullopt : std::optional<QString>(ids[b]), false,
                          ids.size() >= 2 ? std::optional<QStringList>(ids) : std::nullopt);
}

// Loads a queue known by ids alone. It shows the selected song from a single row read, lets match
// flows expand the ids, and then hands the lane a loader, a head reader and a retry action that
// all work on the expanded ids. After each wait it checks that the handler still exists and that
// its generation is still current.
QCoro::Task<void> TarloAudioHandler::loadQueueIds(QStringList rawIds, bool autoPlay, bool expandMatchFlows,
                                                  bool isRetry, int startIndex, std::optional<QStringList> originalOrder)
{
    QStringList ids;
    for (const auto& id : rawIds) {
        ids << canonicalSongId(id);
    }
    const int generation = prepareQueueReplacement(ids, autoPlay, isRetry, originalOrder.has_value(), startIndex,
                                                   std::nullopt);
    const QPointer<TarloAudioHandler> self(this);
    if (!ids.isEmpty()) {
        // One row is read ahead of everything else so that title and artwork appear before the
        // expansion and the full read, which can take longer.
        const auto row = co_await inputs_.libraryDao->getSongById(ids[clampIndex(startIndex, int(ids.size()))]);
        if (!self) {
            co_return;
        }
        // A superseded load returns instead of throwing. guardUserSelection then finds either a
        // newer user command and stops, or a song that did not start and runs the load again.
        if (generation != loadGeneration_) {
            notStartedReason_ = QString::fromUtf8("superseded");
            co_return;
        }
        if (row) {
            anchor_ = TarloQueueReplacementMetadataAnchor{navigation_.intent().target().value_or(0), toQueueItem(*row)};
            setMediaItem(anchor_->item);
            publishSnapshot();
        }
    }
    const auto settings = inputs_.readRuntimeSettings();
    // From here on the ids and the start index of the expansion replace the requested ones, also
    // when expansion is switched off by the caller or the settings.
    auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(ids, expandMatchFlows && settings.matchFlowEnabled,
                                                                     startIndex);
    if (!self) {
        co_return;
    }
    if (generation != loadGeneration_) {
        notStartedReason_ = QString::fromUtf8("superseded");
        co_return;
    }
    std::optional<QStringList> order;
    if (originalOrder) {
        QStringList mapped;
        for (const auto& id : *originalOrder) {
            mapped << canonicalSongId(id);
        }
        order = mapped;
    }
    resetShuffleAndRepeat(isRetry, order);
    const QStringList expandedIds = expansion.songIds;
    const int expandedStart = expansion.startIndex;
    // Songs missing from the library shorten the row list, so the start is mapped again onto the
    // rows that came back.
    RowsLoader loader = [this, expandedIds, expandedStart]() -> QCoro::Task<std::pair<QList<SongsTableData>, int>> {
        const auto rows = co_await inputs_.libraryDao->getSongsByIds(expandedIds);
        co_return std::make_pair(rows, mapStartIndex(expandedIds, expandedStart, rows));
    };
    // The retry works on the expanded ids with expansion off. Its start index is counted in
    // exactly this list, and a second expansion would shift it. The retry flag also keeps the
    // shuffle and loop state of the first try.
    RetryAction retryAction = [this, expandedIds](bool retryAutoPlay, int retryStart) {
        return loadQueueIds(expandedIds, retryAutoPlay, false, true, retryStart, std::nullopt);
    };
    // Gives loadWork a quick way to the selected song and its neighbours. Loads from rows pass no
    // such reader, as they have all their rows already.
    HeadLoader head = [this, expandedIds, expandedStart] { return readQueueLoadHead(expandedIds, expandedStart); };
    co_await enqueueQueueLoad(autoPlay, QString::fromUtf8("replaceQueue"), retryAction, loader, expandedIds, expandedStart,
                              false, head);
}

// May call itself with better rows: once with fresh library rows when ids have aliases, and once
// with the expanded rows, then with expansion off so that it ends. Each call starts a new
// generation through prepareQueueReplacement, so the outer call returns straight after the inner
// one and does not check its own generation again.
QCoro::Task<void> TarloAudioHandler::loadQueueRows(QList<SongsTableData> rows, bool autoPlay, bool expandMatchFlows,
                                                   bool isRetry, std::optional<QStringList> originalOrder,
                                                   int startIndex)
{
    QStringList ids;
    bool anyExternal = false;
    bool aliased = false;
    for (const auto& row : rows) {
        const bool external = row.isExternal;
        anyExternal = anyExternal || external;
        // External ids are kept exactly as given; only library ids are resolved through the
        // aliases.
        const QString id = external ? row.id : canonicalSongId(row.id);
        aliased = aliased || id != row.id;
        ids << id;
    }
    const int generation = prepareQueueReplacement(ids, autoPlay, isRetry, originalOrder.has_value(), startIndex, rows);
    const QPointer<TarloAudioHandler> self(this);
    // Rows that carry an old id are read again under the new one. A queue with any external row
    // skips this and keeps the rows it was given.
    if (!anyExternal && aliased) {
        const auto fresh = co_await inputs_.libraryDao->getSongsByIds(ids);
        if (!self) {
            co_return;
        }
        if (generation != loadGeneration_) {
            notStartedReason_ = QString::fromUtf8("superseded");
            co_return;
        }
        std::optional<QStringList> order;
        if (originalOrder) {
            QStringList mapped;
            for (const auto& id : *originalOrder) {
                mapped << canonicalSongId(id);
            }
            order = mapped;
        }
        // The fresh list can be shorter than the ids asked for, so the start index has to be
        // mapped onto it before the second call.
        co_await loadQueueRows(fresh, autoPlay, expandMatchFlows, isRetry, order, mapStartIndex(ids, startIndex, fresh));
        co_return;
    }
    const auto settings = inputs_.readRuntimeSettings();
    // Expansion works on library ids, so a single external row switches it off for the whole
    // queue.
    if (expandMatchFlows && settings.matchFlowEnabled && !rows.isEmpty() && !anyExternal) {
        auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(ids, true, startIndex);
        if (!self) {
            co_return;
        }
        const auto expandedRows = co_await inputs_.libraryDao->getSongsByIds(expansion.songIds);
        if (!self) {
            co_return;
        }
        if (generation != loadGeneration_) {
            notStartedReason_ = QString::fromUtf8("superseded");
            co_return;
        }
        co_await loadQueueRows(expandedRows, autoPlay, false, isRetry, originalOrder,
                               mapStartIndex(expansion.songIds, expansion.startIndex, expandedRows));
        co_return;
    }
    if (generation != loadGeneration_) {
        notStartedReason_ = QString::fromUtf8("superseded");
        co_return;
    }
    resetShuffleAndRepeat(isRetry, originalOrder);
    RowsLoader loader = [rows, startIndex]() -> QCoro::Task<std::pair<QList<SongsTableData>, int>> {
        co_return std::make_pair(rows, startIndex);
    };
    // fallbackStart counts in the ids taken from these same rows, so the retry has to pass the
    // rows unchanged and without expansion.
    RetryAction retryAction = [this, rows](bool retryAutoPlay, int retryStart) {
        return loadQueueRows(rows, retryAutoPlay, false, true, std::nullopt, retryStart);
    };
    co_await enqueueQueueLoad(autoPlay, QString::fromUtf8("replaceQueueWithData"), retryAction, loader, ids, startIndex,
                              rows.isEmpty());
}

// Opens the generation under which the load really runs and puts the work on the main lane. The
// order matters: beginQueueLoad cancels what is on the lane, so the new work has to be enqueued
// after it or it would be cancelled along with the rest. The coroutine ends when the lane work
// does.
QCoro::Task<void> TarloAudioHandler::enqueueQueueLoad(bool autoPlay, QString label, RetryAction retry,
                                                      RowsLoader loader, QStringList ids, int startIndex,
                                                      bool clearEmptyRows, HeadLoader head)
{
    const int s = clampIndex(startIndex, int(ids.size()));
    if (!ids.isEmpty()) {
        navigation_.intent().begin(s);
    }
    const int generation =
        beginQueueLoad(!ids.isEmpty(), ids.isEmpty() ? std::nullopt : std::optional<QString>(ids[s]), false,
                       ids.size() >= 2 ? std::optional<QStringList>(ids) : std::nullopt);
    LaneFuture future;
    // Set for a replacement with no rows at all: nothing has to be read or opened, so the decks
    // are emptied directly.
    if (clearEmptyRows) {
        future = lanes_.main().enqueueNavigation([this, generation](OperationToken token) -> QCoro::Task<void> {
            co_await awaitReady();
            throwIfSuperseded(token, generation);
            co_await clearQueueOnDecks(true, generation);
            finishQueueLoad(generation);
        });
    } else {
        future = lanes_.main().enqueueNavigation(
            [this, generation, autoPlay, label, retry, loader, ids, head](OperationToken token) -> QCoro::Task<void> {
                return loadWork(token, generation, autoPlay, label, retry, loader, ids, head);
            });
    }
    co_await future.wait();
}

// Carries a replacement from waiting for the engine to a filled queue: it leaves radio, reads
// rows, opens the selected song, saves the selection and then fills in the rest. Cancellation and
// time-outs end here and are told to guardUserSelection through notStartedReason_; other failures
// are thrown on. A cancelled load leaves the loading state alone, as that belongs to the newer
// command.
QCoro::Task<void> TarloAudioHandler::loadWork(OperationToken token, int generation, bool autoPlay, QString label,
                                              RetryAction retry, RowsLoader loader, QStringList requestedIds,
                                              HeadLoader head)
{
    const QPointer<TarloAudioHandler> self(this);
    std::optional<int> fallbackStart;
    std::optional<QString> selectedId;
    QList<SongsTableData> rows;
    int s = 0;
    // The song after the selected one among the requested ids, for a load
    // that times out.
    auto findFallbackStart = [&](const QStringList& rowIds) {
        // No fallback when two songs in a row were already skipped or when no song follows.
        // Counting from zero, a queue therefore tries at most three songs before it gives up.
        if (consecutiveSkipCount_ >= 2 || s + 1 >= rowIds.size()) {
            return;
        }
        // The fallback has to be an index into requestedIds, since that is what the retry action
        // takes. Requested a, b, c, d with b missing and c selected gives s = 1; the walk counts a
        // and c and stops at d with seen = 2, so the fallback is 3.
        const QSet<QString> known(rowIds.begin(), rowIds.end());
        int seen = 0;
        for (int i = 0; i < requestedIds.size(); ++i) {
            if (known.contains(requestedIds[i])) {
                if (seen == s + 1) {
                    fallbackStart = i;
                    break;
                }
                ++seen;
            }
        }
    };
    try {
        co_await awaitReady();
        throwIfSuperseded(token, generation);
        // A station has to be gone before the queue takes the deck. The adjustments are brought in
        // line right after, and since that waits, the generation is checked once more.
        if (radio_.station()) {
            clearRadioStation();
            co_await syncAdjustmentsAfterRadioChange();
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
        }
        std::optional<QueueLoadHead> ahead;
        // A QCoro::Task starts running when it is called, so the read is already under way when
        // prepare is called below. Awaiting it here directly would put the two one after the
        // other.
        if (head) {
            auto reading = head();
            // The deck's player comes up while the queue is read.
            player_->prepare();
            ahead = co_await std::move(reading);
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
        }
        std::optional<PreparedQueueItem> prepared;
        QStringList rowIds;
        if (ahead) {
            // The song starts from its own row while the whole queue is read.
            auto readAll = [](RowsLoader load) -> QCoro::Task<std::pair<QList<SongsTableData>, int>> {
                co_return co_await load();
            };
            // The full read starts before the song is opened, so both go on side by side. readAll
            // takes the loader by value because the read can outlast this coroutine, and a
            // coroutine lambda needs its closure alive for as long as it runs.
            const auto allRows = share(readAll(loader));
            // Has to precede findFallbackStart, which reads s through its reference capture.
            s = ahead->start;
            findFallbackStart(ahead->rowIds);
            navigation_.intent().begin(s);
            pendingLogicalIds_ = ahead->rowIds;
            // Tells the timer in guardUserSelection that this selection is on its way, and does so
            // before the open, which may be slow.
            expectedSongId_ = ahead->rowIds[s];
            selectedId = ahead->rowIds[s];
            rows = ahead->around;
            SelectedSongStart start;
            // The head holds three rows at most, so the place within it is not the place in the
            // queue. Without this the anchor would point at the wrong entry.
            start.queueIndex = s;
            prepared = co_await loadSelectedSong(autoPlay, generation, ahead->around, ahead->aroundIndex, token,
                                                 Micros(0), false, start);
            if (!self) {
                co_return;
            }
            const auto all = co_await allRows.wait();
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
            // The rows in the order the song was placed by: one the library
            // dropped between the reads is left out, the playing one kept.
            QHash<QString, SongsTableData> byId;
            for (const auto& row : all.first) {
                byId.insert(row.id, row);
            }
            // Inserted second, so these rows win over the ones just read. The song already on the
            // deck keeps its row even if the full read no longer has it.
            for (const auto& row : ahead->around) {
                byId.insert(row.id, row);
            }
            rows.clear();
            rows.reserve(ahead->rowIds.size());
            for (int i = 0; i < ahead->rowIds.size(); ++i) {
                // The number of rows kept so far is the song's new place. With a, b, c, d, start 2
                // and b gone, only a has been added when i reaches 2, so s becomes 1 in the list
                // a, c, d.
                if (i == ahead->start) {
                    s = int(rows.size());
                }
                const auto found = byId.constFind(ahead->rowIds[i]);
                if (found != byId.constEnd()) {
                    rows.append(*found);
                    rowIds.append(found->id);
                }
            }
            // The intent and the pending ids were set for the longer list and are corrected only
            // if a song has dropped out.
            if (rowIds != ahead->rowIds) {
                navigation_.intent().begin(s);
                pendingLogicalIds_ = rows.size() >= 2 ? std::optional<QStringList>(rowIds) : std::nullopt;
            }
            suppliedRows_ = rows;
        } else {
            // The way for loads without a usable head: the whole queue is read before the song
            // opens, again with the deck coming up meanwhile.
            auto reading = loader();
            player_->prepare();
            auto loaded = co_await std::move(reading);
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
            rows = loaded.first;
            s = clampIndex(loaded.second, int(rows.size()));
            // None of the ids has a row. The queue is cleared along with its saved copy and the
            // load ends normally, but startedSongId_ stays unset, so the guard still counts the
            // selection as not started.
            if (rows.isEmpty()) {
                pendingLogicalIds_.reset();
                co_await clearQueueOnDecks(true, generation);
                finishQueueLoad(generation);
                co_return;
            }
            for (const auto& row : rows) {
                rowIds << row.id;
            }
            findFallbackStart(rowIds);
            navigation_.intent().begin(s);
            pendingLogicalIds_ = rows.size() >= 2 ? std::optional<QStringList>(rowIds) : std::nullopt;
            suppliedRows_ = rows;
            expectedSongId_ = rows[s].id;
            selectedId = rows[s].id;
            prepared = co_await loadSelectedSong(autoPlay, generation, rows, s, token, Micros(0));
            if (!self) {
                co_return;
            }
        }
        if (prepared) {
            // This is what guardUserSelection compares with the wanted song. The selection is
            // saved next, ahead of the longer fill, and the whole queue is saved at the end of
            // loadRemainingQueue.
            startedSongId_ = prepared->item.id;
            co_await persistence_.persistQueueSelection(QString::fromUtf8("logical queue selection"), rowIds, s, generation);
            if (!self) {
                co_return;
            }
        }
        if (!prepared || rows.size() <= 1) {
            finishQueueLoad(generation);
            co_return;
        }
        // Above the windowing threshold just a part of the queue goes to the deck and the rest is
        // deferred.
        co_await loadRemainingQueue(rows.size() > window_.windowingThreshold, generation, true, rows, s, *prepared,
                                    token);
        if (!self) {
            co_return;
        }
        finishQueueLoad(generation);
    } catch (const OperationCancelledException&) {
        if (self) {
            notStartedReason_ = QString::fromUtf8("cancelled");
            AppLogger::debug(label + QString::fromUtf8(" cancelled — superseded by newer command."));
        }
        co_return;
    } catch (const PlaybackLoadTimeoutException& timeout) {
        if (!self) {
            co_return;
        }
        // Set even for a superseded load; everything after the generation check below changes
        // state that a newer load would own.
        notStartedReason_ = QString::fromUtf8("timeout:") + timeout.operation();
        if (generation != loadGeneration_) {
            co_return;
        }
        if (consecutiveSkipCount_ > 1) {
            fallbackStart.reset();
        }
        // An empty deck means the timed-out song is gone. If another song follows, the old one is
        // taken off the display here and the retry brings its own. If none follows, the queue is
        // rebuilt around the song so that it can be started again.
        const bool deckEmpty = player_->sequence().isEmpty();
        if (deckEmpty && fallbackStart) {
            windowItems_.clear();
            anchor_.reset();
            editAnchor_.reset();
            setMediaItem(std::nullopt);
            publishMediaQueue();
        } else if (deckEmpty && !windowItems_.isEmpty()) {
            const auto first = windowItems_[0];
            QueueRestorePoint point;
            QHash<QString, SongsTableData> byId;
            for (const auto& row : rows) {
                byId.insert(row.id, row);
            }
            // Read before restoreQueuePoint, which replaces the lists and clears the pending ids.
            const QStringList ids = logicalQueueSongIds();
            // The song stays where the user put it: at a waiting seek's
            // entry, else at the selected one.
            int at = s;
            if (const SeekHandle& pending = seek_.pendingSeek(); pending && pending->queueIndex) {
                at = *pending->queueIndex;
            }
            // With no ids at all this gives -1. Both loops below then add nothing, and the window
            // item alone remains.
            if (at >= ids.size()) {
                at = int(ids.size()) - 1;
            }
            auto entry = [&](const QString& id) {
                DeferredQueueEntry e{id, std::nullopt};
                const auto it = byId.constFind(id);
                // An external entry takes its row along, while a library entry keeps just its id.
                if (it != byId.constEnd() && it->isExternal) {
                    e.row = *it;
                }
                return e;
            };
            // Splits the queue around the song. With ids a, b, c, d and at = 2, the head becomes
            // a, b, the window holds the one known item and the tail is d.
            for (int i = 0; i < at && i < ids.size(); ++i) {
                point.head << entry(ids[i]);
            }
            point.window << first;
            for (int i = at + 1; i < ids.size(); ++i) {
                point.tail << entry(ids[i]);
            }
            point.windowIndex = 0;
            point.position = seek_.pendingSeek() ? seek_.pendingSeek()->target : Micros(0);
            restoreQueuePoint(point);
            // Play or a seek reloads the song from here.
            idleAfterFailure_ = true;
            publishMediaQueue();
        }
        // Nothing left to skip to: the load ends as failed and the song is remembered in
        // failedSongId_, by the id in the time-out or else by the selected one.
        if (!fallbackStart) {
            finishQueueLoad(generation, true, timeout.songId() ? timeout.songId() : selectedId);
            co_return;
        }
        ++consecutiveSkipCount_;
        healthyPlayTime_ = Micros(0);
        // A play or pause given while the song was loading counts for more than the wish the load
        // began with.
        const bool retryAutoPlay = shouldPlay_.value_or(autoPlay);
        // Detached because the retry puts its own load on the lane this work is still running on.
        // The loading state is not ended here: the retry opens a new generation and takes it over.
        launchDetached(retry(retryAutoPlay, *fallbackStart), QString::fromUtf8("Queue load retry"));
        co_return;
    } catch (...) {
        // Ends the loading state without marking a failed song, then lets the exception travel on
        // to whoever waits for the lane.
        if (self) {
            finishQueueLoad(generation, false);
        }
        throw;
    }
}

// Reads just enough to open the selected song: all known ids, but rows for at most three of them.
// An empty result is no error; it sends loadWork to the full read.
QCoro::Task<std::optional<QueueLoadHead>> TarloAudioHandler::readQueueLoadHead(QStringList ids, int startIndex)
{
    // Decks without levels of their own fold ReplayGain into the volume,
    // which reads the whole queue's rows.
    if (!inputs_.mpvBackend || ids.size() < 2) {
        co_return std::nullopt;
    }
    const QStringList known = co_await inputs_.libraryDao->getKnownSongIds(ids);
    const int n = int(known.size());
    if (n < 2) {
        co_return std::nullopt;
    }
    const int s = mapStartIndex(ids, startIndex, known);
    // The neighbours the smart ReplayGain decision reads, with the first and
    // the last for a queue that wraps around.
    QList<int> places;
    // Five songs give 0, 1, 4 for the first place, 0, 3, 4 for the last and 1, 2, 3 for the middle
    // one. The lists are in ascending order, so duplicates stand side by side.
    if (s == 0) {
        places = {0, 1, n - 1};
    } else if (s == n - 1) {
        places = {0, n - 2, n - 1};
    } else {
        places = {s - 1, s, s + 1};
    }
    // Only a queue of two needs this: 0, 1, 1 or 0, 0, 1 both shrink to 0, 1, and the same song is
    // not requested twice.
    places.erase(std::unique(places.begin(), places.end()), places.end());
    QStringList wanted;
    for (const int place : places) {
        wanted << known[place];
    }
    const QList<SongsTableData> rows = co_await inputs_.libraryDao->getSongsByIds(wanted);
    // Row i has to belong to place i, because the position of s in places is handed on as the
    // index of the song's row. A missing or reordered row therefore drops the head altogether.
    if (rows.size() != wanted.size()) {
        co_return std::nullopt;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].id != wanted[i]) {
            co_return std::nullopt;
        }
    }
    co_return QueueLoadHead{known, s, rows, int(places.indexOf(s))};
}

// Opens a new generation: it cancels older work, records what the deck holds and shows the loading
// song as far as it is known. There is no wait inside, so all of it takes effect in one go. Queue
// replacements cancel the whole main lane and drop a pending save, whereas navigation uses the
// lane's own cancel for it and keeps the save.
int TarloAudioHandler::beginQueueLoad(bool loading, std::optional<QString> loadingSongId, bool navigation,
                                      std::optional<QStringList> pendingIds)
{
    resetIndexEventRecord();
    // Kept aside because the anchor is cleared next, yet it may be the last place that still knows
    // the loading song's metadata.
    const auto rememberedAnchor = anchor_;
    anchor_.reset();
    editAnchor_.reset();
    editAnchorDeckIndex_.reset();
    // A restore still waiting for a playback source no longer applies.
    persistence_.supersedeDeferredRestore();
    if (!navigation) {
        persistence_.dropPendingQueueSave();
    }
    pendingLogicalIds_ = pendingIds;
    if (navigation) {
        lanes_.main().cancelForNavigate();
    } else {
        lanes_.main().cancelAll();
    }
    // From this line on throwIfSuperseded throws for every older load. The number comes from a
    // counter of its own that goes up with each load, so generations are told apart by value.
    loadGeneration_ = ++loadGenerationCounter_;
    activeApplied_ = false;
    // Remembers the source that was current on the deck when the load began. It is null when the
    // deck has no index or the index lies outside the sequence.
    const auto index = player_->currentIndex();
    const auto sequence = player_->sequence();
    loadStartDeckSource_ = index && *index < sequence.size() ? sequence[*index] : nullptr;
    isLoading_ = loading;
    loadingSongId_ = loading ? loadingSongId : std::nullopt;
    // The flag is taken and cleared only when no song is being loaded; a loading start keeps it.
    // The matching endSidecarStart waits until the snapshot with the new state is out.
    const bool sidecarStartEnded = !loading && std::exchange(sidecarStart_, false);
    if (loading && loadingSongId) {
        std::optional<PlaybackQueueItem> item;
        // Sources are asked in order: the supplied rows, the known rows, the deck's window and
        // last the previous anchor. If none knows the song, the media item stays as it was until
        // its row is read.
        if (suppliedRows_) {
            for (const auto& row : *suppliedRows_) {
                if (row.id == *loadingSongId) {
                    item = toQueueItem(row);
                    break;
                }
            }
        }
        if (!item && knownSongRows_.contains(*loadingSongId)) {
            item = toQueueItem(knownSongRows_.value(*loadingSongId));
        }
        if (!item) {
            for (const auto& w : windowItems_.items()) {
                if (w.id == *loadingSongId) {
                    item = w;
                    break;
                }
            }
        }
        if (!item && rememberedAnchor && rememberedAnchor->item.id == *loadingSongId) {
            item = rememberedAnchor->item;
        }
        if (item) {
            anchor_ = TarloQueueReplacementMetadataAnchor{navigation_.intent().target().value_or(0), *item};
            setMediaItem(item);
        }
    }
    publishSnapshot();
    if (sidecarStartEnded) {
        endSidecarStart();
    }
    return loadGeneration_;
}

// Closes a load: it resets the loading fields, settles which item is current and starts what was
// held back meanwhile. A generation that is no longer current makes it do nothing, so an outdated
// load can call it without harming the newer one.
void TarloAudioHandler::finishQueueLoad(int generation, bool failed, std::optional<QString> loadingSongId)
{
    if (generation != loadGeneration_) {
        return;
    }
    diagnostics_.markTrace(failed ? QString::fromUtf8("queueLoadFailed") : QString::fromUtf8("queueLoadComplete"));
    const auto loadingId = loadingSongId_;
    isLoading_ = false;
    loadingSongId_.reset();
    const bool sidecarStartEnded = std::exchange(sidecarStart_, false);
    anchor_.reset();
    editAnchor_.reset();
    pendingLogicalIds_.reset();
    suppliedRows_.reset();
    // Chosen by priority: the station, a song being rebuilt, the failed song if the deck is empty,
    // then the deck's current entry. If none applies, the media item is cleared.
    std::optional<PlaybackQueueItem> item;
    const auto sequence = player_->sequence();
    if (radio_.station()) {
        item = InternetRadio::stationItem(*radio_.station());
    } else if (prematureEnd_ && !prematureEnd_->handled) {
        // The song cut short stays current while it is rebuilt.
        item = prematureEnd_->item;
    } else if (failed && sequence.isEmpty()) {
        for (const auto& w : windowItems_.items()) {
            if (w.id == loadingId) {
                item = w;
                break;
            }
        }
    } else if (!sequence.isEmpty() && player_->currentIndex() && *player_->currentIndex() < windowItems_.size()) {
        // The deck's index is used directly on windowItems_. This relies on both lists having the
        // same songs in the same order, which is why the load steps change them together.
        item = windowItems_[*player_->currentIndex()];
    }
    setMediaItem(item);
    onIndexEvent(true);
    applyReplayGainDetached(QString::fromUtf8("queue load"));
    if (sidecarStartEnded) {
        endSidecarStart();
    }
    // The wish to go to an entry is fulfilled only if that entry is now the current one; otherwise
    // the intent stays active.
    const auto current = currentLogicalIndex();
    if (navigation_.intent().active() && navigation_.intent().target() == current) {
        navigation_.intent().complete(navigation_.intent().generation());
    }
    if (failed && loadingSongId) {
        failedSongId_ = loadingSongId;
    }
    publishSnapshot();
    activeApplied_ = false;
    loadStartDeckSource_.reset();
    // A restart that arrived while the load had already handed its song to
    // the deck runs now.
    if (restartRequestedDuringLoad_) {
        // Cleared before the restart is launched, so that one request leads to one restart. A
        // failed load drops the request, and so does a deck that is no longer idle after a
        // failure.
        restartRequestedDuringLoad_ = false;
        if (!failed && isIdleAfterFailure()) {
            launchDetached(restartCurrentSource(QString::fromUtf8("failed while loading")),
                           QString::fromUtf8("Restart after load"));
        }
    }
    // These look at progress, completion and waiting recovery, and come last so that they find the
    // loading state already ended.
    checkProgress();
    handleCompletion();
    resumePendingRecovery();
}

// ---------------------------------------------------------------- clear

QCoro::Task<void> TarloAudioHandler::clearQueue()
{
    // Makes the guard of an earlier selection stand down, so that it neither repeats its load into
    // the emptied queue nor reports a drop.
    ++userCommandCount_;
    diagnostics_.supersedeStartupTrace();
    navigation_.intent().reset();
    suppliedRows_.reset();
    prepareTransport(false, false);
    cancelCrossfade();
    cancelStallTimers();
    // Read before clearRadioStation, which removes the answer. The lane work uses it to decide
    // whether the adjustments have to be synchronised.
    const bool wasRadio = radio_.isPlaying();
    clearRadioStation();
    const int generation = beginQueueLoad();
    auto future = lanes_.main().enqueueNavigation([this, generation, wasRadio](OperationToken token) -> QCoro::Task<void> {
        co_await awaitReady();
        throwIfSuperseded(token, generation);
        if (wasRadio) {
            co_await syncAdjustmentsAfterRadioChange();
            throwIfSuperseded(token, generation);
        }
        clearSidecarSources();
        co_await clearQueueOnDecks(true, generation);
        finishQueueLoad(generation);
    });
    co_await future.wait();
}

// Empties both decks and the lists that describe them. A generation below 1 means that the call is
// not tied to a load: the deck commands then run directly and nothing but a vanished handler
// cancels them. With a real generation they run as guarded player operations and stop when a newer
// load begins.
QCoro::Task<void> TarloAudioHandler::clearQueueOnDecks(bool deleteSavedQueue, int generation)
{
    replayGain_.forgetSmartAlbumContexts();
    persistence_.clearPendingRestore();
    const QPointer<TarloAudioHandler> self(this);
    auto check = [&] {
        if (!self || (generation >= 1 && generation != loadGeneration_)) {
            throw OperationCancelledException();
        }
    };
    check();
    anchor_.reset();
    editAnchor_.reset();
    // The lists go first and the decks follow, so from here until the end the decks can still hold
    // songs that the lists no longer name.
    windowItems_.clear();
    shuffleEnabled_ = false;
    originalOrder_.reset();
    resetQueueWindow();
    check();
    PlaybackDeck* deck = player_.get();
    if (generation < 1) {
        co_await deckCall(deck, [&] { return deck->stop(); }, QString::fromUtf8("clear queue stop"));
        check();
        // Read again after the wait instead of reusing the pointer taken before it.
        deck = player_.get();
        co_await deckCall(deck, [&] { return deck->setAudioSources({}, std::nullopt, std::nullopt, true); },
                          QString::fromUtf8("clear queue sources reset"));
        check();
    } else {
        {
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            PlayerOperationOptions stopOptions = {.timeout = timeouts_.deckCommand};
            co_await runPlayerOperation(std::move(stopDeck), generation, QString::fromUtf8("clear queue stop"), std::move(stopOptions));
        }
        deck = player_.get();
        {
            std::function<QCoro::Task<void>()> resetSources = [deck] { return deck->setAudioSources({}, std::nullopt, std::nullopt, true); };
            PlayerOperationOptions resetOptions = {.timeout = timeouts_.deckCommand};
            co_await runPlayerOperation(std::move(resetSources), generation, QString::fromUtf8("clear queue sources reset"), std::move(resetOptions));
        }
    }
    // The second deck is looked up again after every wait: a settings
    // reload releases it and a time-out rebuilds it meanwhile.
    if (PlaybackDeck* second = secondDeck_.get()) {
        {
            std::function<QCoro::Task<void>()> stopSecond = [second] { return second->stop(); };
            PlayerOperationOptions stopSecondOptions = {.timeout = timeouts_.deckCommand, .deck = second};
            co_await runPlayerOperation(std::move(stopSecond), generation, QString::fromUtf8("clear queue inactive stop"), std::move(stopSecondOptions));
        }
        check();
        // The reset goes to the very deck that was stopped. If another one took its place during
        // the wait, it is left alone here.
        if (secondDeck_.get() == second) {
            std::function<QCoro::Task<void>()> resetSecond = [second] { return second->setAudioSources({}, std::nullopt, std::nullopt, true); };
            PlayerOperationOptions resetSecondOptions = {.timeout = timeouts_.deckCommand, .deck = second};
            co_await runPlayerOperation(std::move(resetSecond), generation, QString::fromUtf8("clear queue inactive reset"), std::move(resetSecondOptions));
            check();
        }
    }
    // Whatever changed the decks' speed and pitch meanwhile (a station
    // plays neutral), the empty decks keep the user's.
    co_await reapplyAdjustments(QString::fromUtf8("Playback adjustment re-apply after clearing the queue failed: "));
    check();
    if (PlaybackDeck* second = secondDeck_.get()) {
        co_await commandInactiveDeck(second, [&] { return second->setVolume(0); }, QString::fromUtf8("clear queue volume"));
        check();
    }
    check();
    reporting_.setCurrentIndex(std::nullopt, std::nullopt);
    publishMediaQueue();
    setMediaItem(std::nullopt);
    // The saved queue is deleted last. A newer load that cancels the clearing on its way leaves it
    // in place.
    if (deleteSavedQueue && inputs_.playQueueDao) {
        co_await inputs_.playQueueDao->clearQueue();
        check();
    }
    publishSnapshot();
}

// Forgets the deferred parts of the queue and the state of releasing them, including a waiting
// retry, which would otherwise fire for a queue that is gone. The loop mode is applied in the
// background, as this method cannot wait.
void TarloAudioHandler::resetQueueWindow()
{
    deferredHead_.clear();
    deferredTail_.clear();
    releaseFailures_ = 0;
    releaseRetryNotBeforeMs_.reset();
    releaseRetryTimer_->cancel();
    launchDetached(applyLoopMode(), QString::fromUtf8("Loop mode after window reset"));
}

// Sets the three lists and clears whatever would override them, namely both anchors and the
// pending ids. The deck is not touched, and publishing is left to the caller.
void TarloAudioHandler::restoreQueuePoint(const QueueRestorePoint& point)
{
    anchor_.reset();
    editAnchor_.reset();
    pendingLogicalIds_.reset();
    windowItems_.assign(point.window);
    deferredHead_.assign(point.head);
    deferredTail_.assign(point.tail);
}

// ---------------------------------------------------------------- phase 1

std::chrono::milliseconds TarloAudioHandler::sourceApplyTimeout(const PreparedQueueItem& prepared) const
{
    // Library songs and external songs that resolve to a file get the ordinary limit; an external
    // song that has to be streamed gets the limit for remote loads.
    if (!rowIsExternal(prepared.row) || prepared.source.kind == PlaybackSourceKind::file) {
        return timeouts_.playerOperation;
    }
    return timeouts_.remoteSourceLoad;
}

// Phase 1: puts the one selected song on the deck and starts or pauses it. It prepares the source
// before touching the deck, so the old song can play on meanwhile, then quiets the decks, swaps
// the lists to the single song and applies the source. It returns the prepared item for phase 2,
// or nothing for an empty row list, in which case the decks are cleared.
QCoro::Task<std::optional<PreparedQueueItem>> TarloAudioHandler::loadSelectedSong(
    bool autoPlay, int generation, QList<SongsTableData> rows, int selected, OperationToken token,
    Micros initialPosition, bool holdPlayback, SelectedSongStart start)
{
    const QPointer<TarloAudioHandler> self(this);
    auto check = [&] {
        if (!self) {
            throw OperationCancelledException();
        }
        throwIfSuperseded(token, generation);
    };
    if (rows.isEmpty()) {
        co_await clearQueueOnDecks(false);
        co_return std::nullopt;
    }
    const int s = clampIndex(selected, int(rows.size()));
    // Two indices are in play: s points into rows, which may be a short excerpt, and queueIndex is
    // the place in the whole queue that the anchor shows.
    const int queueIndex = start.queueIndex.value_or(s);
    const SongsTableData row = rows[s];
    check();
    isLoading_ = true;
    loadingSongId_ = row.id;
    anchor_ = TarloQueueReplacementMetadataAnchor{queueIndex, toQueueItem(row)};
    setMediaItem(anchor_->item);
    publishSnapshot();
    diagnostics_.markTrace(QString::fromUtf8("selectedSourcePreparationStart"), true);
    PreparedQueueItem prepared;
    std::exception_ptr first;
    // A source prepared by the caller is used as it is; the steps below are for songs that still
    // need one.
    if (start.preparedStart) {
        prepared = *start.preparedStart;
    } else {
        try {
            prepared = co_await prepareSongSource(row, start.preferLockCaching, start.transcodeOffset,
                                                  start.fastSeekBridge);
        } catch (const PlaybackSourceUnavailableException&) {
            throw;
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            // C++ does not allow co_await inside a catch block, so the exception is kept and the
            // second try is made after it. Unavailable sources and cancellations are thrown on
            // above, since a direct stream would not change either.
            first = std::current_exception();
        }
        check();
        // A second try makes sense only if the first one used lock caching. Otherwise it would
        // repeat the same request.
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
    // Needs the neighbouring rows as well as the song, hence rows and s. It comes after every way
    // of preparing, so a source handed in by the caller is stamped too.
    replayGain_.stampStart(prepared, rows, s);
    check();
    if (start.isStillWanted && !start.isStillWanted()) {
        // A claimed preview download would stream on into a source nobody plays.
        if (const auto preview = std::dynamic_pointer_cast<SeekPreviewAudioSource>(prepared.audioSource)) {
            preview->dispose();
        }
        throw OperationCancelledException();
    }
    PlaybackDeck* deck = player_.get();
    auto audible = [](PlaybackDeck* d) {
        return d->processingState() != ProcessingState::loading && d->processingState() != ProcessingState::idle;
    };
    try {
        // An idle or loading deck has nothing to quiet. Every other state is paused, on both
        // decks, before the main one is stopped.
        if (audible(deck)) {
            {
                std::function<QCoro::Task<void>()> pauseDeck = [deck] { return deck->pause(); };
                PlayerOperationOptions pauseOptions = {.timeout = timeouts_.deckCommand, .songId = row.id};
                co_await runPlayerOperation(std::move(pauseDeck), generation, QString::fromUtf8("replace queue phase 1 pause"), std::move(pauseOptions));
            }
        }
        if (PlaybackDeck* second = secondDeck_.get(); second && audible(second)) {
            {
                std::function<QCoro::Task<void>()> pauseSecond = [second] { return second->pause(); };
                PlayerOperationOptions pauseSecondOptions = {.timeout = timeouts_.deckCommand, .songId = row.id,
                                                             .deck = second};
                co_await runPlayerOperation(std::move(pauseSecond), generation, QString::fromUtf8("replace queue phase 1 pause deck"), std::move(pauseSecondOptions));
            }
        }
        deck = player_.get();
        {
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            PlayerOperationOptions stopOptions = {.timeout = timeouts_.deckCommand, .songId = row.id};
            co_await runPlayerOperation(std::move(stopDeck), generation, QString::fromUtf8("replace queue phase 1 stop"), std::move(stopOptions));
        }
    } catch (const PlaybackLoadTimeoutException&) {
        // A deck that does not answer the pause or stop in time does not end the start; the new
        // source is applied anyway. Only a newer command ends it here.
        check();
    }
    check();
    publishSnapshot();
    if (rowIsExternal(row) && prepared.source.kind != PlaybackSourceKind::file) {
        diagnostics_.markTrace(QString::fromUtf8("remoteWarmupComplete"));
    }
    check();
    // The deferred head and tail belong to the old queue and would otherwise be released into the
    // new one.
    resetQueueWindow();
    check();
    completedSidecars_.clear();
    // From here the deck holds the selection: a restored place still
    // pending would stay the current item with its saved position.
    persistence_.clearPendingRestore();
    // The window is cut to the single song before the source is applied, so list and deck describe
    // the same queue once the open is done.
    windowItems_.assign(QList<PlaybackQueueItem>() << prepared.item);
    anchor_ = TarloQueueReplacementMetadataAnchor{queueIndex, prepared.item};
    setMediaItem(prepared.item);
    publishSnapshot();
    diagnostics_.markTrace(QString::fromUtf8("selectedSourceApplyStart"));
    IndexedSourceList selectedSource = IndexedSourceList() << prepared.audioSource;
    // A local file on a deck whose filters carry the song's level opens
    // playing when the start goes on to play: a paused open and a play
    // after it leave the output waiting for the open. A stream keeps the
    // paused open, whose buffering may stall.
    const bool startWithLoad = inputs_.mpvBackend && prepared.source.kind == PlaybackSourceKind::file
        && initialPosition == Micros(0) && !holdPlayback && !sidecarStart_ && !recoveryDecidesPlay()
        && (shouldPlay_ == true || (autoPlay && shouldPlay_ != false));
    // Set when a stream did not open and was passed to recovery. The start then sends no play,
    // because recovery takes the song over after the load.
    bool openFailed = false;
    std::exception_ptr timedOut;
    try {
        co_await applyActiveQueue(std::move(selectedSource), generation, 0, initialPosition, true, row.id,
                                  sourceApplyTimeout(prepared), token, startWithLoad);
    } catch (const OperationCancelledException&) {
        throw;
    } catch (const PlaybackLoadTimeoutException&) {
        // Kept for the code after the handler, which has to wait for a fresh source and cannot do
        // so inside a catch block.
        timedOut = std::current_exception();
    } catch (...) {
        if (!self) {
            throw OperationCancelledException();
        }
        // The load goes on (the queue fills in around it), and the recovery
        // ladder takes the song over when it ends.
        const auto sequence = player_->sequence();
        // Recovery may take over only if the failed stream is the one and only source on the deck.
        // A local file, or a deck that holds something else, makes the failure final.
        const bool onDeck = prepared.source.kind != PlaybackSourceKind::file && sequence.size() == 1
            && sequence.first() == prepared.audioSource;
        if (!handOverUnopenedStream(onDeck, row.id)) {
            throw;
        }
        openFailed = true;
    }
    if (timedOut) {
        if (!self) {
            throw OperationCancelledException();
        }
        // The time-out may have left the window changed, so it is set to the song again, also for
        // the case where the exception is thrown on.
        windowItems_.assign(QList<PlaybackQueueItem>() << prepared.item);
        check();
        // A seek into this song waits for the start: the song starts again
        // at its target from a fresh source, once.
        const SeekHandle seek = seek_.pendingSeek();
        // A second open is tried only for a start from zero with a seek waiting in this very song,
        // and only if that seek has not been recovered before. In all other cases the time-out
        // goes to loadWork, which may skip to the next song.
        if (initialPosition != Micros(0) || !seek || seek->isRemoteRecovery || seek->songId != row.id
            || seek->recoveryAttempts != 0) {
            std::rethrow_exception(timedOut);
        }
        cache_.bypassLockCaching(row.id);
        // Counts this try, so another time-out of the same seek fails the condition above and ends
        // the start.
        seek->recoveryAttempts = 1;
        seek->setPhase(SeekPhase::recovering);
        const Micros target = seek->target;
        setMediaItem(prepared.item);
        OptMicros offset = start.transcodeOffset;
        bool inPlace = false;
        try {
            inPlace = co_await canSeekInPlace(target, seek, token);
        } catch (const OperationCancelledException&) {
            // A newer seek took over meanwhile: the start itself goes on.
        }
        check();
        if (inPlace) {
            // Integer division cuts the target down to whole seconds: 83,456,789 microseconds
            // become 83,000,000. The apply below still gets the exact target.
            offset = Micros(target.count() / 1'000'000 * 1'000'000);
            seek->path = QString::fromUtf8("transcodeOffset");
        }
        AppLogger::warning(playbackWarning(QString::fromUtf8("Phase 1 queue apply failed; preparing a fresh source. "),
                                           timedOut));
        prepared = co_await prepareSongSource(row, false, offset, start.fastSeekBridge);
        replayGain_.stampStart(prepared, rows, s);
        check();
        windowItems_.assign(QList<PlaybackQueueItem>() << prepared.item);
        anchor_ = TarloQueueReplacementMetadataAnchor{s, prepared.item};
        setMediaItem(prepared.item);
        // Opens at the seek's target instead of zero, under the cap for downloading loads and
        // without starting on open.
        co_await applyActiveQueue(IndexedSourceList() << prepared.audioSource, generation, 0, target, true, row.id,
                                  timeouts_.downloadingLoadCap, token);
    }
    check();
    diagnostics_.markTrace(QString::fromUtf8("selectedSourceApplyComplete"));
    publishMediaQueue();
    setMediaItem(prepared.item);
    // An explicit wish to play wins over everything but a held or failed start. An explicit pause
    // beats autoPlay, and autoPlay decides only while shouldPlay_ is unset.
    const bool startNow = !openFailed && !holdPlayback && (shouldPlay_ == true || (autoPlay && shouldPlay_ != false));
    if (startNow) {
        launchDetached(playWithFocus(), QString::fromUtf8("Selected song start"));
    } else if (!openFailed || startWithLoad) {
        try {
            // Also catches a pause that arrived while a file was opening in playing state:
            // startNow is then false although the deck already plays. A stream passed to recovery
            // is left alone.
            co_await deckCall(player_.get(), [&] { return player_->pause(); }, QString::fromUtf8("selected song pause"));
        } catch (const TimeoutException&) {
            // A pause that does not answer does not end the start.
        }
        check();
    }
    publishSnapshot();
    co_return prepared;
}

// Puts sources on the main deck and marks them applied only if everything went well. With a
// generation the apply runs as a guarded player operation with a time limit; below 1 it runs
// directly. The volume is set once more afterwards in either case.
QCoro::Task<void> TarloAudioHandler::applyActiveQueue(IndexedSourceList sources, int generation, int initialIndex,
                                                      Micros initialPosition, bool preload,
                                                      std::optional<QString> songId,
                                                      std::optional<std::chrono::milliseconds> timeout,
                                                      std::optional<OperationToken> token, bool startWithLoad)
{
    // The flags describe the previous apply and are cleared before the first wait. Whatever is set
    // after this, such as a restart request, therefore belongs to this apply.
    activeApplied_ = false;
    idleAfterFailure_ = false;
    restartRequestedDuringLoad_ = false;
    if (token) {
        token->throwIfCancelled();
    }
    if (disposed_) {
        throw OperationCancelledException();
    }
    const QPointer<TarloAudioHandler> self(this);
    // Counts applies in progress and has to go down on every way out. The failure path does so
    // only if the handler still exists.
    ++applyDepth_;
    try {
        PlaybackDeck* deck = player_.get();
        if (startWithLoad) {
            // The volume the play after the load would find, in place before output starts.
            co_await applyDeckVolumes();
            if (!self || disposed_) {
                throw OperationCancelledException();
            }
        }
        auto apply = [deck, sources, initialIndex, initialPosition, preload, startWithLoad] {
            // A starting open takes neither position nor preload, so it suits starts from zero;
            // loadSelectedSong asks for it under that condition alone.
            if (startWithLoad) {
                return deck->setAudioSourcesStarting(sources, initialIndex);
            }
            return deck->setAudioSources(sources, initialIndex,
                                         initialPosition > Micros(0) ? OptMicros(initialPosition) : std::nullopt,
                                         preload);
        };
        if (generation < 1) {
            co_await apply();
        } else {
            {
                std::function<QCoro::Task<void>()> timedApply = apply;
                PlayerOperationOptions applyOptions = {.timeout = timeout,
                                         .songId = songId,
                                         .extendWhileDownloading = preload,
                                         .fixedLoadDeadline = initialPosition != Micros(0)};
                co_await runPlayerOperation(std::move(timedApply), generation, QString::fromUtf8("active queue apply"), std::move(applyOptions));
            }
        }
    } catch (...) {
        if (self) {
            --applyDepth_;
        }
        // Cancellation takes precedence: a failure caused by a newer command should reach the
        // caller as a cancellation, not as a deck error that would set off a retry or a warning.
        if (token) {
            token->throwIfCancelled();
        }
        throw;
    }
    if (!self) {
        throw OperationCancelledException();
    }
    --applyDepth_;
    if (token) {
        token->throwIfCancelled();
    }
    if (disposed_) {
        throw OperationCancelledException();
    }
    activeApplied_ = true;
    co_await applyDeckVolumes();
}

// ---------------------------------------------------------------- phase 2

QCoro::Task<void> TarloAudioHandler::clearInactiveDeck(int generation, QString songId)
{
    // Without a second deck there is nothing to empty.
    PlaybackDeck* second = secondDeck_.get();
    if (!second) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    if (generation < 1) {
        co_await deckCall(second, [&] { return second->setAudioSources({}, std::nullopt, std::nullopt, true); },
                          QString::fromUtf8("inactive deck clear"));
    } else {
        std::function<QCoro::Task<void>()> clear = [second] {
            return second->setAudioSources({}, std::nullopt, std::nullopt, true);
        };
        PlayerOperationOptions options{.songId = songId, .deck = second};
        co_await runPlayerOperation(std::move(clear), generation, QString::fromUtf8("inactive deck clear"),
                                    std::move(options));
    }
    // The deck may have been released or replaced during the wait, so it is looked up again here
    // and compared after each further command.
    if (!self || !secondDeck_) {
        co_return;
    }
    // The emptied deck keeps the loop mode and the user's speed and pitch,
    // silent and paused; a deck that does not answer is left out of step.
    second = secondDeck_.get();
    const auto stillSecond = [&] { return self && secondDeck_.get() == second; };
    co_await commandInactiveDeck(second, [&] { return second->setLoopMode(player_->loopMode()); }, QString::fromUtf8("loop mode"));
    if (!stillSecond()) {
        co_return;
    }
    // Behind any adjustment under way, so the user's latest one is the one kept.
    auto adjust = [self, deck = QPointer<PlaybackDeck>(second)]() -> QCoro::Task<void> {
        // Checked when the adjustment finally runs, which can be much later as it waits its turn
        // in the chain. A deck that is no longer the second one is skipped.
        if (self && deck && deck == self->secondDeck_.get()) {
            co_await self->applyAdjustmentsToDeck(deck.data(), self->adjustments_);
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

// Phase 2: fills the queue in around the song that is already on the deck. Songs behind it are
// appended first, so that the next one is ready early, then those ahead of it are inserted in
// front. The lists are replaced once, after all batches, and the whole queue is saved at the end
// if asked.
QCoro::Task<void> TarloAudioHandler::loadRemainingQueue(bool windowed, int generation, bool persist,
                                                        QList<SongsTableData> rows, int selected,
                                                        PreparedQueueItem selectedItem, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    const int s = clampIndex(selected, int(rows.size()));
    QList<SongsTableData> before = rows.mid(0, s);
    QList<SongsTableData> after = rows.mid(s + 1);
    QList<SongsTableData> deferredBefore;
    QList<SongsTableData> deferredAfter;
    // With 200 rows and s = 50, a keepBehind of 10 and a releaseBatch of 40 would defer rows 0 to
    // 39, put 40 to 49 and 51 to 90 on the deck and defer 91 to 199.
    if (windowed && before.size() > window_.keepBehind) {
        deferredBefore = before.mid(0, before.size() - window_.keepBehind);
        before = before.mid(before.size() - window_.keepBehind);
    }
    if (windowed && after.size() > window_.releaseBatch) {
        deferredAfter = after.mid(window_.releaseBatch);
        after = after.mid(0, window_.releaseBatch);
    }
    // Apart from the resolve and native totals, the times noted below are all read from this one
    // clock. They say when a step was over, counted from the start, not how long it took.
    QElapsedTimer watch;
    watch.start();
    phase2Metrics_.clear();
    phase2Metrics_.insert(QString::fromUtf8("requested"), int(rows.size()));
    phase2ResolveMs_ = 0;
    phase2NativeMs_ = 0;
    phase2Batches_ = 0;
    // Keyed by the index in rows. A std::map is walked in key order, so the final list has queue
    // order although the songs behind were prepared before those ahead.
    std::map<int, PreparedQueueItem> prepared;
    prepared.emplace(s, selectedItem);
    QStringList skipped;
    AppLogger::debug(QString::fromUtf8("Queue replacement phase 2 start: requested=%1 startIndex=%2 song=%3")
                         .arg(rows.size())
                         .arg(s)
                         .arg(selectedItem.item.id));
    auto batches = [](int total) {
        QList<std::pair<int, int>> out; // offset, count
        int offset = 0;
        bool firstBatch = true;
        while (offset < total) {
            // 150 songs split into 8, 64, 64 and 14. The small first batch puts the first songs on
            // the deck without waiting for a large one to resolve.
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
        std::function<QCoro::Task<void>(IndexedSourceList)> appendToDeck = [this](IndexedSourceList sources) { return player_->addAudioSources(sources); };
        // The index passed is the one in rows: the songs behind start at s + 1, and those ahead
        // further down start after the deferred ones that were cut off.
        co_await fillQueueBatch(std::move(appendToDeck), after.mid(offset, size), s + 1 + offset, generation, QString::fromUtf8("replace queue append after"), &prepared, &skipped, token);
        if (!self) {
            co_return;
        }
    }
    // Counts the sources already standing ahead of the song and so gives the next insert position.
    // Skipped songs do not count: if the first batch of 8 places 7, the next one goes in at 7.
    auto inserted = std::make_shared<int>(0);
    const auto beforeBatches = batches(int(before.size()));
    for (int b = 0; b < beforeBatches.size(); ++b) {
        const int offset = beforeBatches[b].first;
        const int size = beforeBatches[b].second;
        std::function<QCoro::Task<void>(IndexedSourceList)> insertIntoDeck = [this, inserted](IndexedSourceList sources) { return player_->insertAudioSources(*inserted, sources); };
        const int n = co_await fillQueueBatch(std::move(insertIntoDeck), before.mid(offset, size), int(deferredBefore.size()) + offset, generation, QString::fromUtf8("replace queue insert before"), &prepared, &skipped, token);
        if (!self) {
            co_return;
        }
        *inserted += n;
    }
    phase2Metrics_.insert(QString::fromUtf8("applyMs"), watch.elapsed());
    phase2Metrics_.insert(QString::fromUtf8("resolveTotalMs"), phase2ResolveMs_);
    phase2Metrics_.insert(QString::fromUtf8("nativeTotalMs"), phase2NativeMs_);
    phase2Metrics_.insert(QString::fromUtf8("nativeBatches"), phase2Batches_);
    QList<PlaybackQueueItem> items;
    // The selected song's place in the window. It differs from s as soon as songs ahead of it were
    // deferred or skipped.
    int w = 0;
    for (auto it = prepared.begin(); it != prepared.end(); ++it) {
        if (it->first == s) {
            w = int(items.size());
        }
        items << it->second.item;
    }
    throwIfSuperseded(token, generation);
    co_await clearInactiveDeck(generation, selectedItem.item.id);
    if (!self) {
        co_return;
    }
    // The full window replaces the single song of phase 1 only here, when the deck holds all
    // batches. The pending ids are cleared in the same stretch, with no wait in between, as the
    // lists now describe the queue themselves.
    windowItems_.assign(items);
    QList<DeferredQueueEntry> tail;
    for (const auto& row : deferredAfter) {
        tail << entryForRow(row);
    }
    QList<DeferredQueueEntry> head;
    for (const auto& row : deferredBefore) {
        head << entryForRow(row);
    }
    deferredTail_.assign(tail);
    deferredHead_.assign(head);
    pendingLogicalIds_.reset();
    if (items.size() < 2) {
        anchor_.reset();
        editAnchor_.reset();
    } else {
        anchor_ = TarloQueueReplacementMetadataAnchor{w, selectedItem.item};
    }
    phase2Metrics_.insert(QString::fromUtf8("deckClearMs"), watch.elapsed());
    publishMediaQueue();
    phase2Metrics_.insert(QString::fromUtf8("queuePublishMs"), watch.elapsed());
    publishSnapshot();
    phase2Metrics_.insert(QString::fromUtf8("snapshotMs"), watch.elapsed());
    phase2Metrics_.insert(QString::fromUtf8("prepared"), int(items.size()));
    phase2Metrics_.insert(QString::fromUtf8("skipped"), int(skipped.size()));
    phase2Metrics_.insert(QString::fromUtf8("deferred"), int(tail.size()));
    co_await applyLoopMode();
    AppLogger::debug(QString::fromUtf8("Queue replacement phase 2 complete: requested=%1 prepared=%2 skipped=%3 skippedIds=%4")
                         .arg(rows.size())
                         .arg(items.size())
                         .arg(skipped.size())
                         .arg(skipped.join(QLatin1Char(','))));
    if (persist && self) {
        const QPointer<TarloAudioHandler> guard(this);
        // A weak guard rather than a bare this, since the callback is called from the saving code
        // and the handler may be gone by then.
        std::function<void()> saveStarts = [guard, watch] {
            if (guard) {
                guard->phase2Metrics_.insert(QString::fromUtf8("persistStartMs"), watch.elapsed());
            }
        };
        co_await persistence_.persistWholeQueue(QString::fromUtf8("queue replacement (phase 2)"), std::move(saveStarts));
        if (self) {
            phase2Metrics_.insert(QString::fromUtf8("persistMs"), watch.elapsed());
        }
    }
}

// Resolves one batch and puts it on the deck in a single call, returning how many songs were
// placed. The two pointers lead into the caller's frame and stay valid because the caller waits
// for the result. A failed batch gives 0 and the load goes on, while a time-out or cancellation is
// thrown.
QCoro::Task<int> TarloAudioHandler::fillQueueBatch(std::function<QCoro::Task<void>(IndexedSourceList)> insert,
                                                   QList<SongsTableData> batch, int firstIndex, int generation,
                                                   QString label, std::map<int, PreparedQueueItem>* prepared,
                                                   QStringList* skipped, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    throwIfSuperseded(token, generation);
    QElapsedTimer resolving;
    resolving.start();
    QList<Completer<std::optional<PreparedQueueItem>>> pending;
    // All songs of the batch are started at once and then awaited in order, so the position in
    // pending still tells which row a result belongs to.
    for (const auto& row : batch) {
        pending << share(prepareQueueFillItem(row));
    }
    QList<std::pair<int, PreparedQueueItem>> ready;
    for (int i = 0; i < pending.size(); ++i) {
        auto result = co_await pending[i].wait();
        if (result) {
            ready.append({firstIndex + i, *result});
        } else {
            skipped->append(batch[i].id);
        }
    }
    if (!self) {
        throw OperationCancelledException();
    }
    phase2ResolveMs_ += resolving.elapsed();
    throwIfSuperseded(token, generation);
    if (ready.isEmpty()) {
        co_return 0;
    }
    ++phase2Batches_;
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
        // After a time-out it is unknown whether the deck took the batch, so list and deck could
        // no longer be matched. The exception therefore ends the whole fill instead of skipping
        // the batch.
        failedSongId_ = timeout.songId() ? timeout.songId() : std::optional<QString>(ready.first().second.item.id);
        AppLogger::warning(QString::fromUtf8("Queue fill \"%1\" timed out for %2 songs; aborting the uncertain player state.")
                               .arg(label)
                               .arg(ready.size()));
        throw;
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        // One bad source fails the insert as a whole, so all songs of the batch are skipped. Lock
        // caching is bypassed for each of them from now on.
        for (const auto& entry : ready) {
            skipped->append(entry.second.item.id);
            cache_.bypassLockCaching(entry.second.item.id);
        }
        AppLogger::warning(playbackWarning(
            QString::fromUtf8("Queue fill \"%1\" failed for %2 songs; skipping the batch. ").arg(label).arg(ready.size()),
            std::current_exception()));
        co_return 0;
    }
    phase2NativeMs_ += inserting.elapsed();
    // Recorded before the last check and only after the insert succeeded, so the map names just
    // the songs that the deck accepted.
    for (const auto& entry : ready) {
        (*prepared)[entry.first] = entry.second;
    }
    throwIfSuperseded(token, generation);
    co_return int(ready.size());
}

// Resolves rows in chunks and reports success per row: offsets has one entry for each row, holding
// its index in prepared or nothing. For A, an empty row, C that fails and D, prepared is A, D and
// offsets is 0, none, none, 1.
QCoro::Task<TarloAudioHandler::ResolvedEntries> TarloAudioHandler::resolveDeferredEntries(
    QList<std::optional<SongsTableData>> rows, std::function<void(int)> onRetryLater, std::optional<OperationToken> token)
{
    ResolvedEntries out;
    const QPointer<TarloAudioHandler> self(this);
    // resolveChunk sets how many songs are prepared side by side. It has to be above zero, or the
    // loop would not advance.
    for (int start = 0; start < rows.size(); start += window_.resolveChunk) {
        const int end = std::min(int(rows.size()), start + window_.resolveChunk);
        QList<std::optional<Completer<std::optional<PreparedQueueItem>>>> pending;
        for (int i = start; i < end; ++i) {
            if (!rows[i]) {
                pending << std::nullopt;
                continue;
            }
            std::function<void()> later;
            if (onRetryLater) {
                // Passes the index within rows, so the caller can tell which entry is worth
                // another try later.
                later = [onRetryLater, i] { onRetryLater(i); };
            }
            pending << share(prepareQueueFillItem(*rows[i], later));
        }
        for (auto& p : pending) {
            std::optional<PreparedQueueItem> item;
            if (p) {
                item = co_await p->wait();
            }
            if (item) {
                out.offsets << int(out.prepared.size());
                out.prepared << *item;
            } else {
                out.offsets << std::nullopt;
            }
        }
        // Checked after each chunk, before the next one reads members again.
        if (!self || (token && token->isCancelled())) {
            throw OperationCancelledException();
        }
    }
    co_return out;
}

// All or nothing, unlike the batch fill: the result has one item for each row in the same order,
// or the first failure of a chunk is thrown and later chunks are not started.
QCoro::Task<QList<PreparedQueueItem>> TarloAudioHandler::prepareSources(QList<SongsTableData> rows,
                                                                         bool preferLockCaching)
{
    QList<PreparedQueueItem> out;
    for (int start = 0; start < rows.size(); start += window_.resolveChunk) {
        const int end = std::min(int(rows.size()), start + window_.resolveChunk);
        QList<Completer<PreparedQueueItem>> pending;
        for (int i = start; i < end; ++i) {
            pending << share(prepareSongSource(rows[i], preferLockCaching));
        }
        // The whole chunk settles before a failure is passed on.
        std::exception_ptr failure;
        for (auto& p : pending) {
            try {
                out << co_await p.wait();
            } catch (...) {
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    co_return out;
}

// Replaces the queue in a single step, with all sources prepared before the deck is touched. It
// runs under the generation that is current at the call and opens none itself, so any newer load
// cancels it.
QCoro::Task<void> TarloAudioHandler::replaceQueueAtOnce(QList<SongsTableData> rows, bool autoPlay, bool persist,
                                                        int startIndex, std::optional<OperationToken> token,
                                                        Micros initialPosition, bool forcePreloadWhenPaused,
                                                        bool preloadWhenPaused)
{
    const QPointer<TarloAudioHandler> self(this);
    // If a load is already running, its owner ends the loading state. This method calls
    // finishQueueLoad only when it found none.
    const bool wasLoading = isLoading_;
    const int g = loadGeneration_;
    auto check = [&] {
        if (!self || (token && token->isCancelled()) || g != loadGeneration_) {
            throw OperationCancelledException();
        }
    };
    try {
        if (!rows.isEmpty()) {
            check();
            const int s = clampIndex(startIndex, int(rows.size()));
            isLoading_ = true;
            loadingSongId_ = rows[s].id;
            anchor_ = TarloQueueReplacementMetadataAnchor{s, toQueueItem(rows[s])};
            setMediaItem(anchor_->item);
            publishSnapshot();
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
            // The second preparation waits, which is not allowed inside the catch block, so it is
            // merely noted here.
            retryDirect = true;
        }
        if (retryDirect) {
            items = co_await prepareSources(rows, false);
        }
        check();
        if (items.isEmpty()) {
            // The same flag decides both ways: a queue that is to be saved has its saved copy
            // deleted when nothing is left to play.
            co_await clearQueueOnDecks(persist);
        } else {
            const int index = clampIndex(startIndex, int(items.size()));
            QList<PlaybackQueueItem> queueItems;
            IndexedSourceList sources;
            for (const auto& item : items) {
                queueItems << item.item;
                sources << item.audioSource;
            }
            // List and deck get the same songs in the same order, so that the deck's index can be
            // used on windowItems_.
            windowItems_.assign(queueItems);
            persistence_.clearPendingRestore();
            resetQueueWindow();
            // A paused queue opens its song ahead only where asked, else as gapless playback would.
            const bool preload =
                autoPlay || forcePreloadWhenPaused || (preloadWhenPaused && runtimeSettings().gapless);
            co_await applyActiveQueue(sources, g, index, initialPosition, preload, queueItems[index].id, std::nullopt,
                                      token);
            check();
            co_await clearInactiveDeck(g, queueItems[index].id);
            check();
            publishMediaQueue();
            setMediaItem(queueItems[index]);
            if (autoPlay) {
                launchDetached(playWithFocus(), QString::fromUtf8("Queue start"));
            } else {
                try {
                    co_await deckCall(player_.get(), [&] { return player_->pause(); }, QString::fromUtf8("queue replacement pause"));
                } catch (const TimeoutException&) {
                    // As in the first phase: the queue is in place, only the pause hangs.
                }
                check();
            }
            if (persist) {
                co_await persistence_.persistWholeQueue(QString::fromUtf8("queue replacement"));
            }
            publishSnapshot();
        }
        if (!wasLoading) {
            finishQueueLoad(g);
        }
    } catch (...) {
        // A failure has to end the loading state too, if it was set here. After a newer load the
        // call does nothing, because the generation no longer matches.
        if (self && !wasLoading) {
            finishQueueLoad(g);
        }
        throw;
    }
}

// ---------------------------------------------------------------- aliases

QCoro::Task<void> TarloAudioHandler::applySongIdentityAliases(QHash<QString, QString> pairs)
{
    bool any = false;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        const QString from = it.key().trimmed();
        const QString to = it.value().trimmed();
        // Blank ids and pairs that map an id to itself are skipped; if no pair is left, the queue
        // is not touched.
        if (from.isEmpty() || to.isEmpty() || from == to) {
            continue;
        }
        aliases_.insert(from, canonicalSongId(to));
        any = true;
    }
    if (!any) {
        co_return;
    }
    // Targets stored earlier may have been renamed by the new pairs. With a leading to b and b now
    // leading to c, this second pass makes a lead to c directly.
    for (auto it = aliases_.begin(); it != aliases_.end(); ++it) {
        *it = canonicalSongId(*it);
    }
    // Nothing waits for the remap, and a queue that keeps an old id still
    // plays: a failure is only noted.
    auto noted = [](QCoro::Task<void> remap) -> QCoro::Task<void> {
        try {
            co_await std::move(remap);
        } catch (const OperationCancelledException&) {
        } catch (...) {
            AppLogger::debug(QString::fromUtf8("Song identity queue remap skipped: ") + errorText(std::current_exception()));
        }
    };
    launchDetached(noted(runQueueEdit(
                       [this](OperationToken) -> QCoro::Task<void> {
                           // Changes the ids in the lists and leaves the deck's sources as they
                           // are, so the playing song goes on undisturbed.
                           for (int i = 0; i < windowItems_.size(); ++i) {
                               auto item = windowItems_[i];
                               item.id = canonicalSongId(item.id);
                               windowItems_.set(i, item);
                           }
                           auto remap = [this](RevisionedList<DeferredQueueEntry>& list) {
                               for (int i = 0; i < list.size(); ++i) {
                                   const QString id = canonicalSongId(list[i].songId);
                                   if (id != list[i].songId) {
                                       // The new entry has no row, as the stored one belongs to
                                       // the old id. Entries whose id stays the same keep theirs.
                                       list.set(i, DeferredQueueEntry{id, std::nullopt});
                                   }
                               }
                           };
                           remap(deferredHead_);
                           remap(deferredTail_);
                           if (originalOrder_) {
                               for (auto& id : *originalOrder_) {
                                   id = canonicalSongId(id);
                               }
                           }
                           if (pendingLogicalIds_) {
                               for (auto& id : *pendingLogicalIds_) {
                                   id = canonicalSongId(id);
                               }
                           }
                           if (mediaItem_) {
                               auto item = *mediaItem_;
                               item.id = canonicalSongId(item.id);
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
    // applyActiveQueue clears idleAfterFailure_ at its start, so a set flag here stems from the
    // apply that has just failed.
    if (!idleAfterFailure_ || recoveryInProgress_ || !streamOnDeck) {
        return false;
    }
    AppLogger::warning(playbackWarning(QString::fromUtf8("Stream did not open for song=%1; recovering. ").arg(songId),
                                       std::current_exception()));
    // Picked up by finishQueueLoad, which restarts the source if the deck is still idle. It has to
    // be set after the apply, as the next applyActiveQueue clears it again.
    restartRequestedDuringLoad_ = true;
    return true;
}

} // namespace tarlo
