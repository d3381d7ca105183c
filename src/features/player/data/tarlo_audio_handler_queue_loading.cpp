// Queue replacement: the loading state, the guarded load and its entry
// steps, the start and end of a load, and the queue clear.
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
// An empty list yields 0 instead of reaching std::clamp, whose upper bound of -1 would be below
// its lower bound and undefined. The result is therefore an index to use only after the caller has
// ruled out an empty list. With size 3, an index of 7 becomes 2 and -1 becomes 0.
int clampIndex(int index, int size) { return size <= 0 ? 0 : std::clamp(index, 0, size - 1); }

// The row's own flag and its id are both handed to catalogSourceFor. prepareQueueReplacement uses
// this when it holds the selected row, and falls back to the id alone when it does not.
bool rowIsExternal(const SongsTableData& row)
{
    return catalogSourceFor(row.isExternal, row.id) == CatalogSource::external;
}
} // namespace

// The operation matters for a time-out alone: a timed-out "load" reads "timeout:load", while the
// other reasons ignore it. The return after the switch covers an enum value outside the listed
// cases.
QString loadNotStartedReasonText(LoadNotStartedReason reason, const QString& operation)
{
    switch (reason) {
    case LoadNotStartedReason::notStarted:
        return QString::fromUtf8("notStarted");
    case LoadNotStartedReason::superseded:
        return QString::fromUtf8("superseded");
    case LoadNotStartedReason::cancelled:
        return QString::fromUtf8("cancelled");
    case LoadNotStartedReason::timeout:
        return QString::fromUtf8("timeout:") + operation;
    }
    return QString::fromUtf8("notStarted");
}

// guardUserSelection calls this before each attempt, so that the started song and the reason it
// reads afterwards come from that attempt and not from an earlier one.
void QueueLoading::resetSelectionOutcome()
{
    startedSongId_.reset();
    expectedSongId_.reset();
    notStartedReason_.reset();
    timedOutOperation_.clear();
}

// An attempt that ended without recording a reason reads as "notStarted".
QString QueueLoading::notStartedReasonText() const
{
    return loadNotStartedReasonText(notStartedReason_.value_or(LoadNotStartedReason::notStarted), timedOutOperation_);
}

// The map and the three running counters start over together. noteFillTotals later copies the
// counters into the same map, so a counter left standing here would add the previous fill to the
// next one's totals.
void QueueLoading::beginFillMetrics(int requested)
{
    fillMetrics_.clear();
    fillMetrics_.insert(QString::fromUtf8("requested"), requested);
    fillResolveMs_ = 0;
    fillNativeMs_ = 0;
    fillBatches_ = 0;
}

void QueueLoading::noteFillTotals(qint64 applyMs)
{
    fillMetrics_.insert(QString::fromUtf8("applyMs"), applyMs);
    fillMetrics_.insert(QString::fromUtf8("resolveTotalMs"), fillResolveMs_);
    fillMetrics_.insert(QString::fromUtf8("nativeTotalMs"), fillNativeMs_);
    fillMetrics_.insert(QString::fromUtf8("nativeBatches"), fillBatches_);
}

// Tells whether the deck already holds the song being loaded, as opposed to what it held when the
// load began. A load that has marked its song as applied answers at once. Otherwise the deck's
// current source must differ from the one beginQueueLoad remembered and must carry the loading
// song's id in its tag.
bool QueueLoading::deckReachedLoadingSong(const PlaybackDeck& mainDeck) const
{
    if (activeApplied_) {
        return true;
    }
    // While an operation is still being applied the deck's sequence may be in transition, so it is
    // not consulted; without a loading song there is nothing to compare with.
    if (applying() || !loadingSongId_) {
        return false;
    }
    const auto index = mainDeck.currentIndex();
    const auto sequence = mainDeck.sequence();
    // The index and the sequence are two separate readings of the deck, so the index is checked
    // against the sequence before it is used.
    if (!index || *index >= sequence.size()) {
        return false;
    }
    const auto source = sequence[*index];
    // Reloading the song that was already playing gives the old and the new source the same song
    // id. Comparing the source itself keeps the old one from passing as the new load's result.
    if (source == loadStartDeckSource_) {
        return false;
    }
    // A source whose tag is no PlaybackQueueItem does not count as the loading song.
    return source->tag.canConvert<PlaybackQueueItem>() && source->tag.value<PlaybackQueueItem>().id == *loadingSongId_;
}

// ---------------------------------------------------------------- the selection and the head of a load

void QueueLoading::throwIfSuperseded(const OperationToken& token, int generation) const
{
    if (token.isCancelled() || generation != generation_ || deps_.isDisposed()) {
        throw OperationCancelledException();
    }
}

// A title the caller already has saves the library read. A song the library does not know gives no
// title, which callers must accept.
QCoro::Task<std::optional<QString>> QueueLoading::titleOf(QString songId, std::optional<QString> title)
{
    if (title) {
        co_return title;
    }
    const auto row = co_await deps_.libraryDao->getSongById(songId);
    co_return row ? std::optional<QString>(row->title) : std::nullopt;
}

// Runs a load the user asked for and checks that the chosen song really started. The action runs
// at most twice; if neither run starts the song and no newer command has come,
// PlaybackSelectionDroppedException is thrown. A timer runs alongside and reports the selection as
// dropped when it has not even become the expected song in time. The timer does not stop the
// action.
QCoro::Task<void> QueueLoading::guardUserSelection(std::optional<QString> songId,
                                                   std::function<QCoro::Task<void>()> action,
                                                   std::optional<QString> title)
{
    // The count taken here identifies this selection. A later user command raises it, after which
    // both the timer and the loop below leave the selection alone.
    const int selection = deps_.countUserCommand();
    // Without a song there is nothing that could be seen to start, as with an empty queue, so the
    // action runs once without a timer or a repeat.
    if (!songId) {
        co_await action();
        co_return;
    }
    const QString id = *songId;
    // Shared between the timer callback and the loop: once the drop has been reported, the loop
    // must neither try again nor throw a second report for the same selection.
    auto givenUp = std::make_shared<bool>(false);
    std::shared_ptr<PlaybackTimer> timer = deps_.clock.createTimer();
    const QPointer<QueueLoading> self(this);
    timer->start(deps_.timeouts.selectionStart, [this, self, selection, id, title, givenUp] {
        if (!self || selection != deps_.userCommandCount()) {
            return;
        }
        // Ids are compared in canonical form because loadQueueIds replaces an alias before
        // loading; the raw id the user chose could otherwise look like a different song. Being
        // expected is enough here, since the song's load is then under way.
        if (expectedSongId() && deps_.canonicalSongId(*expectedSongId()) == deps_.canonicalSongId(id)) {
            return;
        }
        *givenUp = true;
        AppLogger::warning(QString::fromUtf8("User selection ") + id + QString::fromUtf8(" has not started."));
        // The coroutine lambda captures nothing and gets its values as parameters. Parameters are
        // copied into the coroutine's frame, whereas captures would vanish with the temporary
        // lambda at its first suspension.
        launchDetached(
            [](QueueLoading* loading, QPointer<QueueLoading> guard, QString id,
               std::optional<QString> title) -> QCoro::Task<void> {
                std::optional<QString> resolved = title;
                try {
                    resolved = co_await loading->titleOf(id, title);
                } catch (...) {
                    // A failed title lookup must not swallow the report, so it goes out without a
                    // title.
                    resolved = std::nullopt;
                }
                if (guard && !guard->deps_.isDisposed()) {
                    guard->deps_.selectionDropped(id, resolved);
                }
            }(this, self, id, title),
            QString::fromUtf8("Selection drop report"));
    });
    int retry = 0;
    while (true) {
        resetSelectionOutcome();
        try {
            co_await action();
        } catch (...) {
            timer->cancel();
            throw;
        }
        // The action can outlive this object. No member is touched after that, and the timer
        // callback tests the same guard before it does anything.
        if (!self) {
            co_return;
        }
        // A newer command has taken over, so this selection ends quietly, whether or not its song
        // started.
        if (selection != deps_.userCommandCount()) {
            break;
        }
        if (startedSongId() && deps_.canonicalSongId(*startedSongId()) == deps_.canonicalSongId(id)) {
            break;
        }
        const QString reason = notStartedReasonText();
        AppLogger::warning(QString::fromUtf8("User selection %1 did not start (%2, retry %3).").arg(id, reason, QString::number(retry)));
        if (*givenUp) {
            break;
        }
        // The first failure arrives with retry 0 and leads to one more run; the second arrives
        // with retry 1 and ends in the exception. The timer is cancelled before the title is read,
        // so that it cannot report the same drop during that wait.
        if (retry == 1) {
            timer->cancel();
            const auto resolved = co_await titleOf(id, title);
            throw PlaybackSelectionDroppedException(id, resolved);
        }
        ++retry;
    }
    timer->cancel();
}

// Reads just enough of a long queue to start its selected song: the ids the library knows, the
// start index among them and the rows around it. An empty result is no error; loadWork then reads
// the whole queue first.
QCoro::Task<std::optional<QueueLoadHead>> QueueLoading::readQueueLoadHead(QStringList ids, int startIndex)
{
    // Decks without levels of their own fold ReplayGain into the volume,
    // which reads the whole queue's rows.
    if (!deps_.mpvBackend || ids.size() < 2) {
        co_return std::nullopt;
    }
    const QStringList known = co_await deps_.libraryDao->getKnownSongIds(ids);
    const int n = int(known.size());
    if (n < 2) {
        co_return std::nullopt;
    }
    // Ids the library does not know are left out of the known list, which shifts the places after
    // them, so the requested index is mapped to the new list.
    const int s = mapStartIndex(ids, startIndex, known);
    // The neighbours the smart ReplayGain decision reads, with the first and
    // the last for a queue that wraps around.
    QList<int> places;
    if (s == 0) {
        places = {0, 1, n - 1};
    } else if (s == n - 1) {
        places = {0, n - 2, n - 1};
    } else {
        places = {s - 1, s, s + 1};
    }
    // A short queue makes neighbours coincide. With two songs and start 0 the places are 0, 1, 1
    // and shrink to 0, 1. The lists are built in ascending order, which puts equal places side by
    // side as std::unique needs.
    places.erase(std::unique(places.begin(), places.end()), places.end());
    QStringList wanted;
    for (const int place : places) {
        wanted << known[place];
    }
    const QList<SongsTableData> rows = co_await deps_.libraryDao->getSongsByIds(wanted);
    // Rows are matched to places by position further on. A row that vanished between the two
    // reads, or one in another order, would attach the wrong song to the start index, so the head
    // is given up instead.
    if (rows.size() != wanted.size()) {
        co_return std::nullopt;
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (rows[i].id != wanted[i]) {
            co_return std::nullopt;
        }
    }
    // The last member is the selected song's position within the few rows read, not within the
    // queue. For ten songs and start 4 the places are 3, 4, 5 and that position is 1.
    co_return QueueLoadHead{known, s, rows, int(places.indexOf(s))};
}

// Announces the load at once and queues its work on the main lane. The intent and the new
// generation are set before the first wait, so the selection is visible and older work is outdated
// while this load still waits for its turn.
QCoro::Task<void> QueueLoading::enqueueQueueLoad(bool autoPlay, QString label, RetryAction retry,
                                                 RowsLoader loader, QStringList ids, int startIndex,
                                                 bool clearEmptyRows, HeadLoader head)
{
    const int s = clampIndex(startIndex, int(ids.size()));
    if (!ids.isEmpty()) {
        deps_.beginNavigationIntent(s);
    }
    const int generation =
        deps_.beginQueueLoad(!ids.isEmpty(), ids.isEmpty() ? std::nullopt : std::optional<QString>(ids[s]), false,
                             ids.size() >= 2 ? std::optional<QStringList>(ids) : std::nullopt);
    LaneFuture future;
    // A caller that already knows its rows are empty goes straight to clearing the queue. An id
    // list whose rows turn out empty is handled inside loadWork instead.
    if (clearEmptyRows) {
        future = deps_.mainLane().enqueueNavigation([this, generation](OperationToken token) -> QCoro::Task<void> {
            co_await deps_.awaitReady();
            throwIfSuperseded(token, generation);
            co_await deps_.clearQueueAndSavedQueue(generation);
            deps_.finishQueueLoad(generation, false, std::nullopt);
        });
    } else {
        future = deps_.mainLane().enqueueNavigation(
            [this, generation, autoPlay, label, retry, loader, ids, head](OperationToken token) -> QCoro::Task<void> {
                // The lambda hands everything over by value and returns loadWork's task, so the
                // load's frame owns its arguments and does not depend on the lambda's captures.
                return loadWork(token, generation, autoPlay, label, retry, loader, ids, head);
            });
    }
    co_await future.wait();
}

// The work of one load on the lane. It starts the selected song first, saves the selection, then
// fills in the rest of the queue. With a head the song starts from a few rows while the whole list
// is still being read; without one the whole list comes first. A time-out may move on to the next
// song through the retry action.
QCoro::Task<void> QueueLoading::loadWork(OperationToken token, int generation, bool autoPlay, QString label,
                                         RetryAction retry, RowsLoader loader, QStringList requestedIds,
                                         HeadLoader head)
{
    const QPointer<QueueLoading> self(this);
    std::optional<int> fallbackStart;
    std::optional<QString> selectedId;
    QList<SongsTableData> rows;
    int s = 0;
    // The song after the selected one among the requested ids, for a load
    // that times out.
    auto findFallbackStart = [&](const QStringList& rowIds) {
        if (consecutiveSkipCount() >= 2 || s + 1 >= rowIds.size()) {
            return;
        }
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
        co_await deps_.awaitReady();
        throwIfSuperseded(token, generation);
        // A station is left before the queue touches the deck. Leaving it takes a wait, so
        // ownership and generation are tested again.
        if (deps_.radioStationSet()) {
            co_await deps_.leaveRadio();
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
        }
        std::optional<QueueLoadHead> ahead;
        if (head) {
            auto reading = head();
            // The deck's player comes up while the queue is read.
            deps_.mainDeck()->prepare();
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
            const auto allRows = share(readAll(loader));
            s = ahead->start;
            findFallbackStart(ahead->rowIds);
            // The mapped index can differ from the one enqueueQueueLoad announced, because unknown
            // ids have dropped out. The intent, the pending ids and the expected song are brought
            // in line before the song is loaded.
            deps_.beginNavigationIntent(s);
            setPendingIds(ahead->rowIds);
            setExpectedSongId(ahead->rowIds[s]);
            selectedId = ahead->rowIds[s];
            rows = ahead->around;
            // The rows passed below are just the neighbours, so the song's place in the whole
            // queue has to be given separately from its index among them.
            SelectedSongStart start;
            start.queueIndex = s;
            prepared = co_await loadSelectedSong(autoPlay, generation, ahead->around, ahead->aroundIndex,
                                                          token, Micros(0), false, start);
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
            // Inserted after the full read on purpose: where both hold a row, the one the song was
            // started with wins, and a neighbour deleted since then is still found.
            for (const auto& row : ahead->around) {
                byId.insert(row.id, row);
            }
            rows.clear();
            rows.reserve(ahead->rowIds.size());
            for (int i = 0; i < ahead->rowIds.size(); ++i) {
                // The start index is the number of rows kept before the selected song. Example:
                // the ids are a, b, c, d with start 2, and a has vanished. When the loop reaches
                // c, one row has been kept, so the start becomes 1.
                if (i == ahead->start) {
                    s = int(rows.size());
                }
                const auto found = byId.constFind(ahead->rowIds[i]);
                if (found != byId.constEnd()) {
                    rows.append(*found);
                    rowIds.append(found->id);
                }
            }
            // Published state still follows the head's ids, so it is corrected when a row dropped
            // out. Pending ids are kept just for a queue of two or more songs.
            if (rowIds != ahead->rowIds) {
                deps_.beginNavigationIntent(s);
                setPendingIds(rows.size() >= 2 ? std::optional<QStringList>(rowIds) : std::nullopt);
            }
            setSuppliedRows(rows);
        } else {
            // The read is started before the deck is prepared and awaited afterwards, so the two
            // overlap. Awaiting the loader directly would put them one after the other.
            auto reading = loader();
            deps_.mainDeck()->prepare();
            auto loaded = co_await std::move(reading);
            if (!self) {
                co_return;
            }
            throwIfSuperseded(token, generation);
            rows = loaded.first;
            s = clampIndex(loaded.second, int(rows.size()));
            // None of the requested ids has a row. The old queue is cleared, in the saved copy as
            // well, and the load ends as completed, not as failed. This also protects the indexing
            // of the selected row below.
            if (rows.isEmpty()) {
                clearPendingIds();
                co_await deps_.clearQueueAndSavedQueue(generation);
                deps_.finishQueueLoad(generation, false, std::nullopt);
                co_return;
            }
            for (const auto& row : rows) {
                rowIds << row.id;
            }
            findFallbackStart(rowIds);
            deps_.beginNavigationIntent(s);
            setPendingIds(rows.size() >= 2 ? std::optional<QStringList>(rowIds) : std::nullopt);
            setSuppliedRows(rows);
            setExpectedSongId(rows[s].id);
            selectedId = rows[s].id;
            prepared = co_await loadSelectedSong(autoPlay, generation, rows, s, token, Micros(0));
            if (!self) {
                co_return;
            }
        }
        // guardUserSelection reads the started id after the load returns, so it is set before the
        // waits for saving and filling, either of which may end the load early.
        if (prepared) {
            setStartedSongId(prepared->item.id);
            co_await deps_.persistQueueSelection(QString::fromUtf8("logical queue selection"), rowIds, s, generation);
            if (!self) {
                co_return;
            }
        }
        // No remaining songs can be placed around a song that was not prepared, and a single song
        // has none, so the load is finished here.
        if (!prepared || rows.size() <= 1) {
            deps_.finishQueueLoad(generation, false, std::nullopt);
            co_return;
        }
        // The first argument chooses the windowed fill, used when the queue has more rows than the
        // threshold; a queue of exactly that size is filled without it.
        co_await loadRemainingQueue(rows.size() > deps_.limits.windowingThreshold, generation, true, rows, s, *prepared,
                                    token);
        if (!self) {
            co_return;
        }
        deps_.finishQueueLoad(generation, false, std::nullopt);
    } catch (const OperationCancelledException&) {
        if (self) {
            setNotStarted(LoadNotStartedReason::cancelled);
            AppLogger::debug(label + QString::fromUtf8(" cancelled — superseded by newer command."));
        }
        co_return;
    } catch (const PlaybackLoadTimeoutException& timeout) {
        if (!self) {
            co_return;
        }
        // Recorded before the generation test, because the waiting guardUserSelection names the
        // operation in its log even when a newer load has begun.
        setTimedOut(timeout.operation());
        if (generation != generation_) {
            co_return;
        }
        // The limit is tested again at the moment of failure. With 0 or 1 skips counted the next
        // song may be tried; with 2 the load gives up, so a run of unreachable songs does not walk
        // through the whole queue.
        if (consecutiveSkipCount() > 1) {
            fallbackStart.reset();
        }
        const bool deckEmpty = deps_.mainDeck()->sequence().isEmpty();
        // Another song is about to be tried, so the window and the shown item of the timed-out one
        // are removed first.
        if (deckEmpty && fallbackStart) {
            deps_.clearWindow();
            clearAnchor();
            clearEditAnchor();
            deps_.setMediaItem(std::nullopt);
            // Nothing else will be tried, but the queue is kept. It is rebuilt as a window holding
            // one song, with the other songs deferred before and after it, so that it can be
            // loaded again later.
            deps_.publishMediaQueue();
        } else if (deckEmpty && !deps_.windowItems().isEmpty()) {
            const auto first = deps_.windowItems()[0];
            QueueRestorePoint point;
            QHash<QString, SongsTableData> byId;
            for (const auto& row : rows) {
                byId.insert(row.id, row);
            }
            const QStringList ids = deps_.logicalQueueSongIds();
            // The song stays where the user put it: at a waiting seek's
            // entry, else at the selected one.
            int at = s;
            if (const SeekHandle& pending = deps_.pendingSeek(); pending && pending->queueIndex) {
                at = *pending->queueIndex;
            }
            if (at >= ids.size()) {
                at = int(ids.size()) - 1;
            }
            auto entry = [&](const QString& id) {
                DeferredQueueEntry e{id, std::nullopt};
                const auto it = byId.constFind(id);
                // An external song brings its row along in the deferred entry; for a library song
                // the entry holds the id alone.
                if (it != byId.constEnd() && it->isExternal) {
                    e.row = *it;
                }
                return e;
            };
            // Splits the queue around the kept song. With ids a, b, c, d and place 2, the head is
            // a, b, the window holds the single item taken above, and the tail is d.
            for (int i = 0; i < at && i < ids.size(); ++i) {
                point.head << entry(ids[i]);
            }
            point.window << first;
            for (int i = at + 1; i < ids.size(); ++i) {
                point.tail << entry(ids[i]);
            }
            point.windowIndex = 0;
            // A seek that was still waiting when the load failed keeps its target, so the song can
            // later resume from there; otherwise it begins at the start.
            point.position = deps_.pendingSeek() ? deps_.pendingSeek()->target : Micros(0);
            deps_.restoreQueuePoint(point);
            // Play or a seek reloads the song from here.
            deps_.idleAfterFailure();
            deps_.publishMediaQueue();
        }
        // The failure is attributed to the song named by the time-out, or to the selected one when
        // it names none.
        if (!fallbackStart) {
            deps_.finishQueueLoad(generation, true, timeout.songId() ? timeout.songId() : selectedId);
            co_return;
        }
        countSkip();
        deps_.resetHealthyPlay();
        // The user may have pressed play or pause while the load was running. That newer wish
        // outranks the value the load was started with.
        const bool retryAutoPlay = deps_.shouldPlay().value_or(autoPlay);
        // The retry queues a new navigation on the same main lane this work is running on, so it
        // is launched on its own and not awaited from inside that work.
        launchDetached(retry(retryAutoPlay, *fallbackStart), QString::fromUtf8("Queue load retry"));
        co_return;
    } catch (...) {
        // Unexpected errors still end the loading state before they travel on to the caller;
        // otherwise the song would go on being shown as loading.
        if (self) {
            deps_.finishQueueLoad(generation, false, std::nullopt);
        }
        throw;
    }
}

// ---------------------------------------------------------------- the engine's loads

int TarloAudioHandler::markSelectionLoading(QString songId, bool isExternal, SongsTableData row)
{
    transport_.countUserCommand();
    diagnostics_.startStartupTrace(songId, isExternal);
    loading_.setSuppliedRows(QList<SongsTableData>{row});
    navigation_.resetIntent();
    prepareTransport(false, true);
    crossfade_.cancel();
    beginQueueLoad(true, songId);
    loading_.setAnchor(TarloQueueReplacementMetadataAnchor{0, loading_.toQueueItem(row)});
    setMediaItem(loading_.anchor()->item);
    publishSnapshot();
    return diagnostics_.startupTrace()->attempt;
}

// A trace that has been replaced has another attempt number, and one already accepted by a load no
// longer awaits its handler; both make the selection outdated.
bool TarloAudioHandler::isSelectionTraceCurrent(int sequence) const
{
    const auto& trace = diagnostics_.startupTrace();
    return trace && trace->attempt == sequence && trace->awaitingHandler;
}

void TarloAudioHandler::recordSelectionTraceStep(int sequence, QString stage)
{
    const auto& trace = diagnostics_.startupTrace();
    if (!trace || trace->attempt != sequence) {
        return;
    }
    diagnostics_.markTrace(stage);
    // A failed early save ends the loading state just while no real load has taken over: the trace
    // must still await its handler and the loading song must be the traced one. Otherwise the call
    // would finish somebody else's load.
    if (stage == QLatin1String("provisionalPersistenceFailed") && trace->awaitingHandler
        && loading_.loadingSongId() == trace->songId) {
        finishQueueLoad(loading_.generation(), true, trace->songId);
    }
}

// ---------------------------------------------------------------- entries

QCoro::Task<void> TarloAudioHandler::replaceQueue(QStringList songIds, ReplaceQueueOptions options)
{
    // A new queue measures its own healthy play, even when it starts on the
    // song and deck index that played.
    loading_.resetSkipCount();
    transport_.resetHealthyPlay();
    std::optional<QString> selected;
    if (!songIds.isEmpty()) {
        selected = songIds[clampIndex(options.startIndex, int(songIds.size()))];
    }
    // The action captures its arguments by value because it can run more than once and after
    // waits.
    std::function<QCoro::Task<void>()> loadIds = [this, songIds, options]() {
            return loadQueueIds(songIds, options.autoPlay, options.expandMatchFlows, false, options.startIndex,
                                options.originalOrder);
        };
    co_await loading_.guardUserSelection(selected, std::move(loadIds), std::nullopt);
}

QCoro::Task<void> TarloAudioHandler::replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options)
{
    // Takes the same path as replaceQueue, but the row at hand also supplies the title, which
    // spares a lookup if the selection has to be reported as dropped.
    loading_.resetSkipCount();
    transport_.resetHealthyPlay();
    std::optional<QString> selected;
    std::optional<QString> title;
    if (!rows.isEmpty()) {
        const auto& row = rows[clampIndex(options.startIndex, int(rows.size()))];
        selected = row.id;
        title = row.title;
    }
    std::function<QCoro::Task<void>()> loadRows = [this, rows, options]() {
            // The last two arguments stand in the opposite order from those of loadQueueIds: the
            // original order comes before the start index here.
            return loadQueueRows(rows, options.autoPlay, options.expandMatchFlows, false, options.originalOrder,
                                 options.startIndex);
        };
    co_await loading_.guardUserSelection(selected, std::move(loadRows), title);
}

// A retry is called without an original order. Without the early return it would switch shuffle
// off and discard the order that the first attempt had set.
void TarloAudioHandler::resetShuffleAndRepeat(bool isRetry, std::optional<QStringList> originalOrder)
{
    if (isRetry) {
        return;
    }
    transport_.setShuffleEnabled(originalOrder.has_value());
    transport_.setOriginalOrder(originalOrder);
    const auto settings = inputs_.readRuntimeSettings();
    transport_.setLoopMode(settings.queueEndStartAgain ? LoopMode::all : LoopMode::off);
}

// Everything a replacement changes before its first wait. The supplied rows and the navigation
// intent must be set before beginQueueLoad at the end, which takes the item to show from the rows
// and its index from the intent.
int TarloAudioHandler::prepareQueueReplacement(const QStringList& ids, bool autoPlay, bool isRetry,
                                               bool hasOriginalOrder, int startIndex,
                                               std::optional<QList<SongsTableData>> suppliedRows)
{
    crossfade_.cancel();
    replayGain_.forgetSmartAlbumContexts();
    persistence_.clearPendingRestore();
    if (!isRetry) {
        transport_.setShuffleEnabled(hasOriginalOrder);
        const auto settings = inputs_.readRuntimeSettings();
        transport_.setLoopMode(settings.queueEndStartAgain ? LoopMode::all : LoopMode::off);
    }
    navigation_.resetIntent();
    loading_.setSuppliedRows(suppliedRows);
    prepareTransport(false, autoPlay);
    const int b = clampIndex(startIndex, int(ids.size()));
    if (!ids.isEmpty()) {
        navigation_.beginIntent(b);
        // The id alone gives a first answer. A supplied row overrides it, provided the row at that
        // place really carries the same id, since rows and ids arrive as separate lists.
        bool external = catalogSourceFor(std::nullopt, ids[b]) == CatalogSource::external;
        if (suppliedRows && b < suppliedRows->size() && (*suppliedRows)[b].id == ids[b]) {
            external = rowIsExternal((*suppliedRows)[b]);
        }
        diagnostics_.acceptStartupTrace(ids[b], external);
    }
    return beginQueueLoad(!ids.isEmpty(), ids.isEmpty() ? std::nullopt : std::optional<QString>(ids[b]), false,
                          ids.size() >= 2 ? std::optional<QStringList>(ids) : std::nullopt);
}

// Prepares a load from ids: shows the selected song early, expands the ids, then passes loaders to
// enqueueQueueLoad. The generation taken below covers the reads up to that point; enqueueQueueLoad
// begins another one for the load itself.
QCoro::Task<void> TarloAudioHandler::loadQueueIds(QStringList rawIds, bool autoPlay, bool expandMatchFlows,
                                                  bool isRetry, int startIndex, std::optional<QStringList> originalOrder)
{
    QStringList ids;
    for (const auto& id : rawIds) {
        ids << queue_.canonicalSongId(id);
    }
    const int generation = prepareQueueReplacement(ids, autoPlay, isRetry, originalOrder.has_value(), startIndex,
                                                   std::nullopt);
    const QPointer<TarloAudioHandler> self(this);
    if (!ids.isEmpty()) {
        const auto row = co_await inputs_.libraryDao->getSongById(ids[clampIndex(startIndex, int(ids.size()))]);
        if (!self) {
            co_return;
        }
        // A newer load began during the read. Its anchor and shown item must not be overwritten,
        // so this one records the reason and leaves.
        if (generation != loading_.generation()) {
            loading_.setNotStarted(LoadNotStartedReason::superseded);
            co_return;
        }
        // The song is shown from its row before the expansion and the full read, which may take
        // longer. An unknown id leaves the display to whatever beginQueueLoad found.
        if (row) {
            loading_.setAnchor(TarloQueueReplacementMetadataAnchor{navigation_.intent().target().value_or(0), loading_.toQueueItem(*row)});
            setMediaItem(loading_.anchor()->item);
            publishSnapshot();
        }
    }
    const auto settings = inputs_.readRuntimeSettings();
    auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(ids, expandMatchFlows && settings.matchFlowEnabled,
                                                                     startIndex);
    if (!self) {
        co_return;
    }
    if (generation != loading_.generation()) {
        loading_.setNotStarted(LoadNotStartedReason::superseded);
        co_return;
    }
    const std::optional<QStringList> order = queue_.canonicalOrder(originalOrder);
    // Done after the generation test, so that an outdated load cannot change shuffle or repeat for
    // the queue that replaced it.
    resetShuffleAndRepeat(isRetry, order);
    const QStringList expandedIds = expansion.songIds;
    const int expandedStart = expansion.startIndex;
    QueueLoading::RowsLoader loader = [this, expandedIds,
                                       expandedStart]() -> QCoro::Task<std::pair<QList<SongsTableData>, int>> {
        const auto rows = co_await inputs_.libraryDao->getSongsByIds(expandedIds);
        // The rows may be fewer than the ids, so the start index is mapped to the rows actually
        // returned.
        co_return std::make_pair(rows, mapStartIndex(expandedIds, expandedStart, rows));
    };
    QueueLoading::RetryAction retryAction = [this, expandedIds](bool retryAutoPlay, int retryStart) {
        // The ids are already expanded, so a retry passes false for expansion; expanding them
        // again could change the list that the fallback index refers to.
        return loadQueueIds(expandedIds, retryAutoPlay, false, true, retryStart, std::nullopt);
    };
    QueueLoading::HeadLoader head = [this, expandedIds, expandedStart] {
        return loading_.readQueueLoadHead(expandedIds, expandedStart);
    };
    co_await loading_.enqueueQueueLoad(autoPlay, QString::fromUtf8("replaceQueue"), retryAction, loader, expandedIds,
                                       expandedStart, false, head);
}

// Loads from rows the caller already has. It may call itself again with rows re-read under
// canonical ids or with expanded rows, and reaches enqueueQueueLoad once neither step applies. No
// head loader is passed, because there is no slow read to overtake.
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
        // External ids are kept as they are; library ids are replaced by their canonical form. A
        // difference means that the supplied row belongs to an alias.
        const QString id = external ? row.id : queue_.canonicalSongId(row.id);
        aliased = aliased || id != row.id;
        ids << id;
    }
    const int generation = prepareQueueReplacement(ids, autoPlay, isRetry, originalOrder.has_value(), startIndex, rows);
    const QPointer<TarloAudioHandler> self(this);
    // Aliased library rows are read again under their canonical ids, and the start index is mapped
    // in case some were not found. A list containing an external row skips this and goes on with
    // the rows as given.
    if (!anyExternal && aliased) {
        const auto fresh = co_await inputs_.libraryDao->getSongsByIds(ids);
        if (!self) {
            co_return;
        }
        if (generation != loading_.generation()) {
            loading_.setNotStarted(LoadNotStartedReason::superseded);
            co_return;
        }
        const std::optional<QStringList> order = queue_.canonicalOrder(originalOrder);
        co_await loadQueueRows(fresh, autoPlay, expandMatchFlows, isRetry, order, mapStartIndex(ids, startIndex, fresh));
        co_return;
    }
    const auto settings = inputs_.readRuntimeSettings();
    if (expandMatchFlows && settings.matchFlowEnabled && !rows.isEmpty() && !anyExternal) {
        auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(ids, true, startIndex);
        if (!self) {
            co_return;
        }
        const auto expandedRows = co_await inputs_.libraryDao->getSongsByIds(expansion.songIds);
        if (!self) {
            co_return;
        }
        if (generation != loading_.generation()) {
            loading_.setNotStarted(LoadNotStartedReason::superseded);
            co_return;
        }
        // Expansion is turned off for the second pass, which otherwise would expand the result
        // again without end.
        co_await loadQueueRows(expandedRows, autoPlay, false, isRetry, originalOrder,
                               mapStartIndex(expansion.songIds, expansion.startIndex, expandedRows));
        co_return;
    }
    if (generation != loading_.generation()) {
        loading_.setNotStarted(LoadNotStartedReason::superseded);
        co_return;
    }
    resetShuffleAndRepeat(isRetry, originalOrder);
    QueueLoading::RowsLoader loader = [rows, startIndex]() -> QCoro::Task<std::pair<QList<SongsTableData>, int>> {
        co_return std::make_pair(rows, startIndex);
    };
    QueueLoading::RetryAction retryAction = [this, rows](bool retryAutoPlay, int retryStart) {
        return loadQueueRows(rows, retryAutoPlay, false, true, std::nullopt, retryStart);
    };
    // Empty rows select the clearing branch of enqueueQueueLoad.
    co_await loading_.enqueueQueueLoad(autoPlay, QString::fromUtf8("replaceQueueWithData"), retryAction, loader, ids,
                                       startIndex, rows.isEmpty());
}

// Opens a new load and returns its generation, which later steps must present to be accepted. It
// drops the state of the previous load, cancels work on the lane and shows the song to come if an
// item for it can be found. Callers set the navigation intent and supplied rows beforehand.
int TarloAudioHandler::beginQueueLoad(bool loading, std::optional<QString> loadingSongId, bool navigation,
                                      std::optional<QStringList> pendingIds)
{
    transport_.resetIndexEvent();
    // A copy, taken before the anchor is cleared, as it may be the last source of an item for the
    // same song further down.
    const auto rememberedAnchor = loading_.anchor();
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    loading_.clearEditAnchorDeckIndex();
    // A new queue may start on the song whose fade was refused: it gets a
    // fresh try.
    crossfade_.clearRefusal();
    // A restore still waiting for a playback source no longer applies.
    persistence_.supersedeDeferredRestore();
    // Moving within the queue keeps a waiting save of that queue; a new queue makes it obsolete.
    if (!navigation) {
        persistence_.dropPendingQueueSave();
    }
    loading_.setPendingIds(pendingIds);
    if (navigation) {
        lanes_.main().cancelForNavigate();
    } else {
        lanes_.main().cancelAll();
    }
    loading_.nextGeneration();
    loading_.setActiveApplied(false);
    const auto index = player_->currentIndex();
    const auto sequence = player_->sequence();
    // deckReachedLoadingSong compares with this source to tell the old one from the new. An empty
    // deck or an index beyond the sequence leaves nothing to compare with.
    loading_.setLoadStartDeckSource(index && *index < sequence.size() ? sequence[*index] : nullptr);
    recovery_.setRestartRequestedDuringLoad(false);
    loading_.setLoading(loading);
    loading_.setLoadingSongId(loading ? loadingSongId : std::nullopt);
    // The sidecar start is consumed here just when no load follows. With a load it stays pending,
    // and finishQueueLoad takes it.
    const bool sidecarStartEnded = !loading && loading_.takeSidecarStart();
    if (loading && loadingSongId) {
        // Sources are tried from the most specific to the oldest: the supplied rows, rows the
        // queue knows, the current window, then the previous anchor. If none has the song, the
        // shown item stays as it is.
        std::optional<PlaybackQueueItem> item;
        if (loading_.suppliedRows()) {
            for (const auto& row : *loading_.suppliedRows()) {
                if (row.id == *loadingSongId) {
                    item = loading_.toQueueItem(row);
                    break;
                }
            }
        }
        if (!item && queue_.knownSongRows().contains(*loadingSongId)) {
            item = loading_.toQueueItem(queue_.knownSongRows().value(*loadingSongId));
        }
        if (!item) {
            for (const auto& w : queue_.window().items()) {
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
            loading_.setAnchor(TarloQueueReplacementMetadataAnchor{navigation_.intent().target().value_or(0), *item});
            setMediaItem(item);
        }
    }
    publishSnapshot();
    if (sidecarStartEnded) {
        navigation_.endSidecarStart();
    }
    return loading_.generation();
}

// Closes the load of the given generation: ends the loading state, decides what is shown now and
// lets the work held back during the load go on. A call with an outdated generation does nothing,
// so late work cannot end a newer load.
void TarloAudioHandler::finishQueueLoad(int generation, bool failed, std::optional<QString> loadingSongId)
{
    if (generation != loading_.generation()) {
        return;
    }
    diagnostics_.markTrace(failed ? QString::fromUtf8("queueLoadFailed") : QString::fromUtf8("queueLoadComplete"));
    // Copied before it is cleared, because the search for a failed song's window item below still
    // needs it.
    const auto loadingId = loading_.loadingSongId();
    loading_.setLoading(false);
    loading_.clearLoadingSongId();
    const bool sidecarStartEnded = loading_.takeSidecarStart();
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    loading_.clearPendingIds();
    loading_.clearSuppliedRows();
    std::optional<PlaybackQueueItem> item;
    const auto sequence = player_->sequence();
    // The shown item is chosen by priority: a radio station, a song whose early end is still being
    // handled, the failed song from the window when the deck is empty, and last the window item at
    // the deck's index. If none fits, nothing is shown.
    if (radio_.station()) {
        item = InternetRadio::stationItem(*radio_.station());
    } else if (recovery_.prematureEnd() && !recovery_.prematureEnd()->handled) {
        // The song cut short stays current while it is rebuilt.
        item = recovery_.prematureEnd()->item;
    } else if (failed && sequence.isEmpty()) {
        for (const auto& w : queue_.window().items()) {
            if (w.id == loadingId) {
                item = w;
                break;
            }
        }
    } else if (!sequence.isEmpty() && player_->currentIndex() && *player_->currentIndex() < queue_.window().size()) {
        item = queue_.window()[*player_->currentIndex()];
    }
    setMediaItem(item);
    transport_.recordIndexEvent(true);
    applyReplayGainDetached(QString::fromUtf8("queue load"));
    if (sidecarStartEnded) {
        navigation_.endSidecarStart();
    }
    recovery_.checkProgress();
    recovery_.resumePendingRecovery();
    const auto current = currentLogicalIndex();
    // The intent is completed once the queue stands at its target. While it points elsewhere it
    // stays active.
    if (navigation_.intent().active() && navigation_.intent().target() == current) {
        navigation_.completeIntent(navigation_.intent().generation());
    }
    if (failed && loadingSongId) {
        loading_.setFailedSongId(loadingSongId);
    }
    publishSnapshot();
    recovery_.handleCompletion();
    loading_.setActiveApplied(false);
    loading_.clearLoadStartDeckSource();
    // A restart that arrived while the load had already handed its song to
    // the deck runs now.
    if (recovery_.restartRequestedDuringLoad()) {
        // The flag is lowered before the restart is launched, so one request leads to one restart.
        // A failed load, or a deck that is not idle after a failure, drops the request.
        recovery_.setRestartRequestedDuringLoad(false);
        if (!failed && recovery_.isIdleAfterFailure()) {
            launchDetached(recovery_.restartCurrentSource(QString::fromUtf8("failed while loading")),
                           QString::fromUtf8("Restart after load"));
        }
    }
}

// ---------------------------------------------------------------- clear

QCoro::Task<void> TarloAudioHandler::clearQueue()
{
    transport_.countUserCommand();
    // The restored queue is gone with this command, not only once the
    // clearing work has run: nothing published meanwhile shows it.
    persistence_.clearPendingRestore();
    diagnostics_.supersedeStartupTrace();
    navigation_.resetIntent();
    loading_.clearSuppliedRows();
    prepareTransport(false, false);
    crossfade_.cancel();
    recovery_.cancelStallTimers();
    // Read before the station is cleared, since the lane work needs to know whether the playback
    // adjustments have to be synchronised.
    const bool wasRadio = radio_.isPlaying();
    clearRadioStation();
    const int generation = beginQueueLoad();
    auto future = lanes_.main().enqueueNavigation([this, generation, wasRadio](OperationToken token) -> QCoro::Task<void> {
        co_await awaitReady();
        loading_.throwIfSuperseded(token, generation);
        if (wasRadio) {
            co_await syncAdjustmentsAfterRadioChange();
            loading_.throwIfSuperseded(token, generation);
        }
        cache_.clearSidecar();
        co_await clearQueueOnDecks(true, generation);
        finishQueueLoad(generation);
    });
    co_await future.wait();
}

// Empties the logical queue first and the decks afterwards. A generation of 1 or more ties the
// work to that load; a lower one means no load owns it, and then the commands go through the plain
// deck call without the generation test.
QCoro::Task<void> TarloAudioHandler::clearQueueOnDecks(bool deleteSavedQueue, int generation)
{
    replayGain_.forgetSmartAlbumContexts();
    persistence_.clearPendingRestore();
    const QPointer<TarloAudioHandler> self(this);
    // Used after the waits below. It throws both when the handler is gone and when a newer load
    // has begun, so the remaining steps cannot empty that load's queue.
    auto check = [&] {
        if (!self || (generation >= 1 && generation != loading_.generation())) {
            throw OperationCancelledException();
        }
    };
    check();
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    queue_.clearWindow();
    transport_.setShuffleEnabled(false);
    transport_.clearOriginalOrder();
    resetQueueWindow();
    check();
    PlaybackDeck* deck = player_.get();
    if (generation < 1) {
        co_await decks_.call(deck, [&] { return deck->stop(); }, QString::fromUtf8("clear queue stop"));
        check();
        deck = player_.get();
        co_await decks_.call(deck, [&] { return deck->setAudioSources({}, std::nullopt, std::nullopt, true); },
                          QString::fromUtf8("clear queue sources reset"));
        check();
    } else {
        {
            std::function<QCoro::Task<void>()> stopDeck = [deck] { return deck->stop(); };
            PlayerOperationOptions stopOptions = {.timeout = timeouts_.deckCommand};
            co_await loading_.runPlayerOperation(std::move(stopDeck), generation, QString::fromUtf8("clear queue stop"), std::move(stopOptions));
        }
        // Fetched again, as the deck may have been replaced while the stop was awaited.
        deck = player_.get();
        {
            std::function<QCoro::Task<void>()> resetSources = [deck] { return deck->setAudioSources({}, std::nullopt, std::nullopt, true); };
            PlayerOperationOptions resetOptions = {.timeout = timeouts_.deckCommand};
            co_await loading_.runPlayerOperation(std::move(resetSources), generation, QString::fromUtf8("clear queue sources reset"), std::move(resetOptions));
        }
    }
    // The second deck is looked up again after every wait: a settings
    // reload releases it and a time-out rebuilds it meanwhile.
    if (PlaybackDeck* second = secondDeck_.get()) {
        {
            std::function<QCoro::Task<void>()> stopSecond = [second] { return second->stop(); };
            PlayerOperationOptions stopSecondOptions = {.timeout = timeouts_.deckCommand, .deck = second};
            co_await loading_.runPlayerOperation(std::move(stopSecond), generation, QString::fromUtf8("clear queue inactive stop"), std::move(stopSecondOptions));
        }
        check();
        // The reset is sent just to the deck that was stopped. If another one has taken its place
        // during the wait, the old pointer must not be used.
        if (secondDeck_.get() == second) {
            std::function<QCoro::Task<void>()> resetSecond = [second] { return second->setAudioSources({}, std::nullopt, std::nullopt, true); };
            PlayerOperationOptions resetSecondOptions = {.timeout = timeouts_.deckCommand, .deck = second};
            co_await loading_.runPlayerOperation(std::move(resetSecond), generation, QString::fromUtf8("clear queue inactive reset"), std::move(resetSecondOptions));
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
    // The saved queue is deleted late, after the decks have been emptied, and just when the caller
    // asked for it and storage is present.
    if (deleteSavedQueue && inputs_.playQueueDao) {
        co_await inputs_.playQueueDao->clearQueue();
        check();
    }
    publishSnapshot();
}

// Resets what lies outside the window, that is the deferred songs before and after it and the
// release retry. The window itself is not touched; clearQueueOnDecks empties it beforehand.
void TarloAudioHandler::resetQueueWindow()
{
    queue_.clearHead();
    queue_.clearTail();
    queue_.clearReleaseBackOff();
    queue_.cancelReleaseRetry();
    launchDetached(transport_.applyLoopMode(), QString::fromUtf8("Loop mode after window reset"));
}

// Replaces window, head and tail together, as they form one queue. Anchors and pending ids are
// removed first because they describe the load that this point replaces. The decks are not
// touched, and the point's index and position are not applied here.
void TarloAudioHandler::restoreQueuePoint(const QueueRestorePoint& point)
{
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    loading_.clearPendingIds();
    queue_.assignWindow(point.window);
    queue_.assignHead(point.head);
    queue_.assignTail(point.tail);
}

} // namespace tarlo
