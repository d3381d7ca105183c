/*
 * Sends requests to play, extend, edit and clear the queue to the playback handler, and mirrors
 * the queue ids reported back through setEngineQueue as observable state. Replacements raise
 * generation_, and work that resumes after a wait compares its own number with it to see whether
 * it is outdated. Recommendation appends go through appendChain_, removals and undos through
 * editChain_. Reorders show the dragged order at once and return to the engine's order when the
 * last pending move ends. Remote song rows are stored before they are queued, and relinking and
 * lyrics loading run detached after the queue call.
 */
#include "features/player/data/queue_controller.h"

#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/task_timeout.h"
#include "database/daos/library_dao.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "features/player/domain/queue_row_key.h"
#include "utils/catalog_source.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <vector>

namespace tarlo {

namespace {

// The longest a removal waits for the new queue to show up before it answers with the state at
// hand.
constexpr auto kQueueChangeWait = std::chrono::seconds(2);
constexpr int kLyricsPrewarmCount = 3;

// Bounds a start index to a row of the list: index 7 of 3 rows gives 2, and -1 gives 0. The inner
// max keeps the upper bound from dropping below the lower one for an empty list, which std::clamp
// does not permit.
int clampInto(int index, qsizetype size)
{
    return std::clamp(index, 0, std::max(0, int(size) - 1));
}

// Trims each id and drops blank ones, keeping order and duplicates: " a ", "" and "b" become "a"
// and "b". A later index therefore counts in the shortened list.
QStringList normalizeIds(const QStringList& ids)
{
    QStringList normalized;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            normalized.append(trimmed);
        }
    }
    return normalized;
}

// Judges by the id alone, for callers that hold bare ids and have no row with an external flag.
bool isRemoteId(const QString& id)
{
    return isExternalCatalogId(id);
}

QStringList remoteIds(const QStringList& ids)
{
    QStringList remote;
    for (const QString& id : ids) {
        if (isRemoteId(id)) {
            remote.append(id);
        }
    }
    return remote;
}

// Passes the song's own flag along with its id, unlike isRemoteId, which has the id alone to go
// by.
bool songIsExternal(const Song& song)
{
    return isExternalCatalogId(song.id, song.isExternal);
}

// Treats missing and blank text alike, so a link of spaces counts as no link and creates no artist
// or album row.
std::optional<QString> trimmedOrNone(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The song rows to store. Without links the album and artist ids stay out
// of the change set, so a row stored before keeps its links.
QList<SongsTableCompanion> songChanges(const QList<Song>& songs, bool withLinks)
{
    QList<SongsTableCompanion> changes;
    changes.reserve(songs.size());
    for (const Song& song : songs) {
        SongsTableCompanion change = song.toSongsCompanion();
        // A stored song keeps the listener's own rating.
        change.userRating = absent;
        if (!withLinks) {
            change.albumId = absent;
            change.artistId = absent;
        }
        changes.append(change);
    }
    return changes;
}

// Builds one artist row per distinct trimmed id. The first song that names an artist supplies the
// name and the external flag, and later songs with that id are skipped. Without an artist name the
// id stands in, so the row still has a name.
QList<ArtistsTableCompanion> artistChanges(const QList<Song>& songs)
{
    QList<ArtistsTableCompanion> changes;
    QSet<QString> taken;
    for (const Song& song : songs) {
        const std::optional<QString> id = trimmedOrNone(song.artistId);
        if (!id || taken.contains(*id)) {
            continue;
        }
        taken.insert(*id);
        ArtistsTableCompanion change;
        change.id = *id;
        change.name = song.artist.value_or(*id);
        change.isExternal = songIsExternal(song);
        changes.append(change);
    }
    return changes;
}

// Works like artistChanges, keyed by album id: the first song of an album supplies the title,
// artist, cover and year, and later songs do not fill gaps it left. Songs without an album id add
// nothing.
QList<AlbumsTableCompanion> albumChanges(const QList<Song>& songs)
{
    QList<AlbumsTableCompanion> changes;
    QSet<QString> taken;
    for (const Song& song : songs) {
        const std::optional<QString> id = trimmedOrNone(song.albumId);
        if (!id || taken.contains(*id)) {
            continue;
        }
        taken.insert(*id);
        AlbumsTableCompanion change;
        change.id = *id;
        change.name = song.album.value_or(*id);
        change.artistId = song.artistId;
        change.artistName = song.artist;
        change.coverArt = song.coverArt;
        change.year = song.year;
        change.isExternal = songIsExternal(song);
        changes.append(change);
    }
    return changes;
}

// Error text can hold a stream URL with credentials, so text meant for the log or the error
// channel goes through here first.
QString describe(const std::exception_ptr& error)
{
    return redactCredentials(errorText(error));
}

} // namespace

// The local static is built on first use and lives until the program ends, so the reference may be
// kept. Coroutines that return it hand out a copy.
const RecommendationQueueResult& RecommendationQueueResult::empty()
{
    static const RecommendationQueueResult none;
    return none;
}

// ---------------------------------------------------------------- small cells

RegularQueueReplacementEpoch::RegularQueueReplacementEpoch(QObject* parent)
    : StateCell(QStringLiteral("regularQueueReplacementEpochProvider"), parent)
{
}

// Does nothing once the cell is disposed, so a late replacement raises no signal. The value is
// raised before the signal, so listeners read the new count.
void RegularQueueReplacementEpoch::bump()
{
    if (isDisposed()) {
        return;
    }
    ++value_;
    emit changed();
}

RetainedArtistQueue::RetainedArtistQueue(QObject* parent)
    : StateCell(QStringLiteral("retainedArtistQueueProvider"), parent)
{
}

// Appends without checking for duplicates. The new list is complete before it replaces rows_, and
// listeners are told after that. An empty batch raises no signal.
void RetainedArtistQueue::addAll(const QList<SongsTableData>& rows)
{
    if (rows.isEmpty() || isDisposed()) {
        return;
    }
    QList<SongsTableData> next = rows_;
    next.append(rows);
    rows_ = std::move(next);
    emit changed();
}

// Clearing an already empty list stays silent, so callers can clear freely without causing
// needless refreshes.
void RetainedArtistQueue::clear()
{
    if (rows_.isEmpty() || isDisposed()) {
        return;
    }
    rows_ = {};
    emit changed();
}

// An index outside the list is ignored, which covers a row that went away between being shown and
// being removed.
void RetainedArtistQueue::removeAt(int index)
{
    if (index < 0 || index >= rows_.size() || isDisposed()) {
        return;
    }
    QList<SongsTableData> next = rows_;
    next.removeAt(index);
    rows_ = std::move(next);
    emit changed();
}

QStringList externalSongIds(const QList<SongsTableData>& rows)
{
    QStringList ids;
    for (const SongsTableData& row : rows) {
        if (row.isExternal) {
            ids.append(row.id);
        }
    }
    return ids;
}

// With the follower "c" and old place 1, the list a, c, d gives 1, and x, a, c gives 2. In c, a, b
// nothing is found from place 1 on, so the second search gives 0. Searching forward first picks
// the nearest later copy when the follower is queued more than once. Without a follower, as for a
// removed last row, the old place is used, at most the list's length, which means appending.
int restoreInsertIndex(const QStringList& ids, const std::optional<QString>& nextSongId, int oldIndex)
{
    const int clamped = std::clamp(oldIndex, 0, int(ids.size()));
    if (!nextSongId) {
        return clamped;
    }
    const qsizetype ahead = ids.indexOf(*nextSongId, clamped);
    if (ahead >= 0) {
        return int(ahead);
    }
    const qsizetype anywhere = ids.indexOf(*nextSongId);
    return anywhere >= 0 ? int(anywhere) : clamped;
}

// ---------------------------------------------------------------- controller

QueueController::QueueController(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

QueueController::~QueueController() = default;

// The engine's list is recorded first, because reorder falls back to it when its last move ends.
// While a dragged order is shown, an engine list with the same members does not disturb it. A list
// with other members means songs came or went, so the dragged order is dropped and the engine's
// list is shown.
void QueueController::setEngineQueue(const QStringList& queueIds)
{
    engineIds_ = queueIds;
    if (optimisticOrder_ && sameQueueMembers(*optimisticOrder_, queueIds)) {
        setState(*optimisticOrder_);
        return;
    }
    optimisticOrder_.reset();
    setState(queueIds);
}

// An unchanged list wakes nobody. Otherwise state_ is set first, then the waiter runs, then the
// signal goes out, so both see the new list.
void QueueController::setState(const QStringList& next)
{
    if (next == state_) {
        return;
    }
    state_ = next;
    if (stateWaiter_) {
        // A copy: the waiter may clear itself.
        const auto waiter = stateWaiter_;
        waiter(state_);
    }
    emit stateChanged();
}

// Throws instead of returning null, so callers can use the result unchecked. They keep the shared
// pointer in a local, which holds the handler alive while they are suspended, even if the current
// handler is replaced meanwhile.
std::shared_ptr<TarloPlaybackHandler> QueueController::requirePlaybackHandler() const
{
    std::shared_ptr<TarloPlaybackHandler> handler = inputs_.readHandler();
    if (handler) {
        return handler;
    }
    const AudioBootstrapState bootstrap = inputs_.readBootstrap();
    throw PlaybackUnavailableException(playbackUnavailableReasonFor(bootstrap.status), bootstrap.message);
}

// The epoch is optional; without one, replacements go unannounced.
void QueueController::announceQueueReplacement()
{
    if (inputs_.epoch) {
        inputs_.epoch->bump();
    }
}

// Lets a caller outside this class outdate pending work, such as a remote selection still being
// stored or an undo kept from earlier.
int QueueController::nextGeneration()
{
    return ++generation_;
}

// The generation rises before the handler is looked up, so even a request that fails for lack of a
// handler outdates earlier ones. The announcement comes after the lookup, so such a failure does
// not end the mixes. An empty list is a request to clear the queue.
QCoro::Task<void> QueueController::playSongs(QList<SongsTableData> rows, QueuePlayOptions options)
{
    const int generation = ++generation_;
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    if (options.notifyMixSessionReset) {
        announceQueueReplacement();
    }
    if (rows.isEmpty()) {
        co_await handler->clearQueue();
        co_return;
    }
    const int start = clampInto(options.startIndex, rows.size());
    // The controller can be destroyed while the handler works. The QPointer then reads null, so
    // members are touched after the wait only behind a check of it.
    QPointer<QueueController> self(this);
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    const ReplaceQueueOptions replace{.autoPlay = options.autoPlay,
                                      .expandMatchFlows = options.expandMatchFlows,
                                      .originalOrder = options.originalOrder,
                                      .startIndex = start};
    co_await handler->replaceQueueWithData(rows, replace);
    if (!self) {
        co_return;
    }
    // Relinking is started even when a newer replacement has taken over, since it concerns the
    // songs and not the queue. Lyrics are loaded only for the latest request.
    relinkExternalCopies(externalSongIds(rows));
    if (generation_ == generation) {
        QStringList ids;
        for (const SongsTableData& row : rows) {
            ids.append(row.id);
        }
        prewarmLyrics(ids, rows[start].id);
    }
}

// The same course as playSongs for callers that have ids but no rows. The start index is clamped
// against the normalized list, and a list of nothing but blank ids clears the queue.
QCoro::Task<void> QueueController::playSongIds(QStringList ids, QueuePlayOptions options)
{
    const int generation = ++generation_;
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    if (options.notifyMixSessionReset) {
        announceQueueReplacement();
    }
    const QStringList normalized = normalizeIds(ids);
    if (normalized.isEmpty()) {
        co_await handler->clearQueue();
        co_return;
    }
    const int start = clampInto(options.startIndex, normalized.size());
    QPointer<QueueController> self(this);
    const ReplaceQueueOptions replace{.autoPlay = options.autoPlay,
                                      .expandMatchFlows = options.expandMatchFlows,
                                      .originalOrder = options.originalOrder,
                                      .startIndex = start};
    co_await handler->replaceQueue(normalized, replace);
    if (!self) {
        co_return;
    }
    relinkExternalCopies(remoteIds(normalized));
    if (generation_ == generation) {
        prewarmLyrics(normalized, normalized[start]);
    }
}

// Marks the chosen song as loading, stores the songs, reads their rows back and hands them to
// playSongs. Marking comes first so the selection is registered before the database work begins. A
// newer replacement or a newer selection trace ends this one quietly at either check.
QCoro::Task<void> QueueController::playRemoteSongs(QList<Song> songs, QueuePlayOptions options)
{
    const int generation = ++generation_;
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    if (options.notifyMixSessionReset) {
        announceQueueReplacement();
    }
    if (songs.isEmpty()) {
        co_await handler->clearQueue();
        co_return;
    }
    const Song& selected = songs[clampInto(options.startIndex, songs.size())];
    const SongsTableData selectedRow = selected.toTableData();
    const int trace = handler->markSelectionLoading(selected.id, songIsExternal(selected), selectedRow);

    QPointer<QueueController> self(this);
    std::exception_ptr persistFailure;
    try {
        co_await persistProvisionalSongs(songs);
    } catch (...) {
        persistFailure = std::current_exception();
    }
    // Recorded on the handler, which the local pointer keeps alive, before the error goes on to
    // the caller. Nothing is queued in this case.
    if (persistFailure) {
        handler->recordSelectionTraceStep(trace, QStringLiteral("provisionalPersistenceFailed"));
        std::rethrow_exception(persistFailure);
    }
    // The order matters: generation_ may be read only once self is known to be alive.
    if (!self || generation_ != generation || !handler->isSelectionTraceCurrent(trace)) {
        co_return;
    }
    handler->recordSelectionTraceStep(trace, QStringLiteral("provisionalPersistenceComplete"));

    QStringList ids;
    for (const Song& song : songs) {
        ids.append(song.id);
    }
    const QList<SongsTableData> rows = co_await inputs_.libraryDao->getSongsByIds(ids);
    if (!self || generation_ != generation || !handler->isSelectionTraceCurrent(trace)) {
        co_return;
    }
    handler->recordSelectionTraceStep(trace, QStringLiteral("songReadbackComplete"));
    QueuePlayOptions next = options;
    // The replacement was announced above, and a second announcement from the nested call would
    // count it twice.
    next.notifyMixSessionReset = false;
    // Rows are used only when the read-back returned as many as were asked for. Otherwise the full
    // id list is handed over, so a row missing from the result does not drop its song from the
    // request. Either call raises the generation again, which is harmless here because this
    // coroutine no longer compares it.
    if (rows.size() == ids.size()) {
        co_await playSongs(rows, next);
    } else {
        co_await playSongIds(ids, next);
    }
}

// Writes artists and albums before the songs that link to them. If any of the three writes fails,
// the songs are written again without links. A failure of that second write reaches the caller.
QCoro::Task<void> QueueController::persistProvisionalSongs(QList<Song> songs)
{
    if (songs.isEmpty()) {
        co_return;
    }
    // Taken before the first wait, so the later writes go through this reference and not through
    // the controller's members.
    LibraryDao& dao = *inputs_.libraryDao;
    bool linkedWriteFailed = false;
    try {
        const QList<ArtistsTableCompanion> artists = artistChanges(songs);
        if (!artists.isEmpty()) {
            co_await dao.upsertArtists(artists);
        }
        const QList<AlbumsTableCompanion> albums = albumChanges(songs);
        if (!albums.isEmpty()) {
            co_await dao.upsertAlbums(albums);
        }
        const QList<SongsTableCompanion> linked = songChanges(songs, true);
        co_await dao.upsertSongs(linked);
    } catch (...) {
        // A co_await is not allowed inside a catch block, so the failure is noted here and the
        // second write happens after it.
        linkedWriteFailed = true;
    }
    if (linkedWriteFailed) {
        // A link that cannot be written must not keep the songs out.
        const QList<SongsTableCompanion> unlinked = songChanges(songs, false);
        co_await dao.upsertSongs(unlinked);
    }
}

// Clearing counts as a replacement: it outdates pending work and is announced before the handler
// is asked to clear.
QCoro::Task<void> QueueController::clearQueue()
{
    ++generation_;
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    announceQueueReplacement();
    co_await handler->clearQueue();
}

// Adding is not a replacement, so the generation stays as it is and a pending undo remains valid.
// A blank id returns before the handler is looked up and so cannot throw.
QCoro::Task<void> QueueController::addToQueue(QString songId)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    QPointer<QueueController> self(this);
    const QStringList ids{id};
    co_await handler->addToQueue(ids);
    if (!self) {
        co_return;
    }
    relinkExternalCopies(remoteIds(ids));
    prewarmLyrics(ids);
}

// Differs from addToQueue in the handler call alone; the same trimming, generation and follow-up
// work apply.
QCoro::Task<void> QueueController::playNext(QString songId)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    QPointer<QueueController> self(this);
    const QStringList ids{id};
    co_await handler->playNext(ids);
    if (!self) {
        co_return;
    }
    relinkExternalCopies(remoteIds(ids));
    prewarmLyrics(ids);
}

// Trims ids, drops songs without one and stores the rest before taking a turn on appendChain_.
// Database work thus does not hold up the chain, and whether the recommendations are still wanted
// is asked when the turn starts.
QCoro::Task<RecommendationQueueResult> QueueController::appendRecommendations(QList<Song> songs,
                                                                            std::function<bool()> isStillCurrent)
{
    QList<Song> kept;
    for (Song song : songs) {
        song.id = song.id.trimmed();
        if (!song.id.isEmpty()) {
            kept.append(std::move(song));
        }
    }
    if (kept.isEmpty()) {
        co_return RecommendationQueueResult::empty();
    }
    QPointer<QueueController> self(this);
    co_await persistProvisionalSongs(kept);
    if (!self) {
        co_return RecommendationQueueResult::empty();
    }
    // The lambda is no coroutine itself: it passes its captures by value into appendTurn, whose
    // frame owns them, so nothing reads the closure after a suspension. The inner lambda captures
    // nothing for the same reason.
    auto turn = appendChain_.run([self, kept, isStillCurrent]() -> QCoro::Task<RecommendationQueueResult> {
        if (!self) {
            return []() -> QCoro::Task<RecommendationQueueResult> {
                co_return RecommendationQueueResult::empty();
            }();
        }
        return self->appendTurn(kept, isStillCurrent);
    });
    co_return co_await std::move(turn);
}

// Works out what was added by comparing the queue before and after the handler call, because the
// handler may not take every id it is given. An outdated or cancelled turn reports nothing added.
QCoro::Task<RecommendationQueueResult> QueueController::appendTurn(QList<Song> songs,
                                                                  std::function<bool()> isStillCurrent)
{
    if (isStillCurrent && !isStillCurrent()) {
        co_return RecommendationQueueResult::empty();
    }
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    // Shared with the callback, which can replace the list while this coroutine is suspended. This
    // first reading serves if the callback does not run.
    auto before = std::make_shared<QStringList>(handler->playbackSnapshot().queueSongIds);
    QStringList ids;
    for (const Song& song : songs) {
        ids.append(song.id);
    }
    QPointer<QueueController> self(this);
    std::weak_ptr<TarloPlaybackHandler> weakHandler = handler;
    bool cancelled = false;
    try {
        // Takes the snapshot again when the handler calls it, so changes made between the request
        // and that moment are not counted as this turn's additions. The weak pointer keeps the
        // callback from prolonging the handler's life.
        const std::function<void()> onEditStart = [before, weakHandler] {
            if (const auto live = weakHandler.lock()) {
                *before = live->playbackSnapshot().queueSongIds;
            }
        };
        co_await handler->addToQueue(ids, false, onEditStart);
    } catch (const OperationCancelledException&) {
        cancelled = true;
    }
    if (cancelled || !self) {
        co_return RecommendationQueueResult::empty();
    }
    // Counts copies instead of testing membership, so a repeated song is found. With a, b before
    // and a, b, a, c after, the first a and b use up their counts, and the second a and c are
    // reported as added.
    QHash<QString, int> unmatched;
    for (const QString& id : *before) {
        ++unmatched[id];
    }
    QStringList added;
    for (const QString& id : handler->playbackSnapshot().queueSongIds) {
        int& left = unmatched[id];
        if (left > 0) {
            --left;
        } else {
            added.append(id);
        }
    }
    relinkExternalCopies(remoteIds(ids));
    prewarmLyrics(added);
    co_return RecommendationQueueResult{added};
}

// Flattens the runs just to detect an empty request and to find the external songs; the handler
// gets the runs with their positions. The ids it dropped are returned even if the controller is
// gone by then.
QCoro::Task<QStringList> QueueController::insertRuns(QList<QueueInsertRun> runs)
{
    QList<SongsTableData> rows;
    for (const QueueInsertRun& run : runs) {
        rows.append(run.songs);
    }
    if (rows.isEmpty()) {
        co_return QStringList{};
    }
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    QPointer<QueueController> self(this);
    const QueueBatchEditResult result = co_await handler->insertQueueRuns(runs);
    if (self) {
        relinkExternalCopies(externalSongIds(rows));
    }
    co_return result.droppedSongIds;
}

// Leaves the placing to the handler, which receives the random source as well. An empty batch
// returns before the handler is needed.
QCoro::Task<QStringList> QueueController::mergeUpcoming(QList<SongsTableData> rows, int fromIndex,
                                                        std::function<int(int)> random)
{
    if (rows.isEmpty()) {
        co_return QStringList{};
    }
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    QPointer<QueueController> self(this);
    const QueueBatchEditResult result = co_await handler->mergeUpcoming(rows, fromIndex, std::move(random));
    if (self) {
        relinkExternalCopies(externalSongIds(rows));
    }
    co_return result.droppedSongIds;
}

void QueueController::relinkExternalCopies(QStringList ids)
{
    if (ids.isEmpty()) {
        return;
    }
    launchDetached(inputs_.relinkExternalCopies(std::move(ids)), QStringLiteral("Remote copy relink"));
}

// With five ids and the third as priority, the third to fifth are loaded; with the last as
// priority, just that one, since the range does not wrap round.
void QueueController::prewarmLyrics(const QStringList& ids, const std::optional<QString>& priority)
{
    const QStringList normalized = normalizeIds(ids);
    if (normalized.isEmpty()) {
        return;
    }
    int start = 0;
    if (priority) {
        const qsizetype found = normalized.indexOf(priority->trimmed());
        start = found >= 0 ? int(found) : 0;
    }
    // All loads are started before the first is awaited, so they can overlap. This catch handles a
    // hook that throws on being called; a failure inside a running load surfaces when it is
    // awaited below.
    auto started = std::make_shared<std::vector<std::pair<QString, QCoro::Task<void>>>>();
    for (const QString& id : normalized.mid(start, kLyricsPrewarmCount)) {
        try {
            started->emplace_back(id, inputs_.lyricsPrewarm(id));
        } catch (...) {
            AppLogger::debug(QStringLiteral("Lyrics prewarm skipped for %1: %2").arg(id, describe(std::current_exception())));
        }
    }
    if (started->empty()) {
        return;
    }
    // Captures nothing and takes the list as a parameter, so the coroutine frame keeps the tasks
    // alive after this method returns. Each task has its own try, so one failed song does not stop
    // the others from being awaited.
    auto drain = [](std::shared_ptr<std::vector<std::pair<QString, QCoro::Task<void>>>> tasks) -> QCoro::Task<void> {
        for (auto& [id, task] : *tasks) {
            std::exception_ptr failure;
            try {
                co_await std::move(task);
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                AppLogger::debug(QStringLiteral("Lyrics prewarm skipped for %1: %2").arg(id, describe(failure)));
            }
        }
    };
    launchDetached(drain(started), QStringLiteral("Lyrics prewarm"));
}

// Action is taken by value, so the closure and its captures stay in this coroutine's frame until
// the action ends. Actions written as capturing coroutine lambdas depend on that. A cancellation
// gives false without a report.
QCoro::Task<bool> QueueController::tryRunAction(Action action, QString label)
{
    std::exception_ptr failure;
    try {
        co_await action();
        co_return true;
    } catch (const OperationCancelledException&) {
        co_return false;
    } catch (...) {
        failure = std::current_exception();
    }
    reportPlaybackActionError(failure, label);
    co_return false;
}

// For callers that cannot wait: the result is discarded, and failures still reach the log and the
// error channel through tryRunAction.
void QueueController::runAction(Action action, QString label)
{
    launchDetached(tryRunAction(std::move(action), std::move(label)), QStringLiteral("Playback action"));
}

void QueueController::reportPlaybackActionError(const std::exception_ptr& error, const QString& label)
{
    const QString description = describe(error);
    AppLogger::warning(QStringLiteral("Playback action error (action=%1): %2").arg(label, description));
    inputs_.publishError(PlaybackActionError{error, description});
}

// ---------------------------------------------------------------- edits

QCoro::Task<std::optional<QueueRemoval>> QueueController::removeAt(int index, QString songId)
{
    // Read at the time of the request, before any wait on editChain_, so the turn can tell whether
    // the queue was replaced in between.
    const int expected = generation_;
    QPointer<QueueController> self(this);
    return editChain_.run([self, index, songId, expected]() -> QCoro::Task<std::optional<QueueRemoval>> {
        if (!self) {
            return []() -> QCoro::Task<std::optional<QueueRemoval>> { co_return std::nullopt; }();
        }
        return self->removeTurn(index, songId, expected);
    });
}

// An index that still holds the song is used as it is. Otherwise the song is looked up by id,
// which covers earlier edits that shifted it: b requested at 1 in a, b, c is found at 0 once a is
// gone. After a replacement, or when the id is missing or queued twice, the target is unclear and
// nothing is removed.
QCoro::Task<std::optional<QueueRemoval>> QueueController::removeTurn(int index, QString songId, int expectedGeneration)
{
    const QStringList before = state_;
    int position = index;
    const bool valid = index >= 0 && index < before.size() && before[index] == songId;
    if (!valid) {
        if (generation_ != expectedGeneration) {
            co_return std::nullopt;
        }
        const qsizetype first = before.indexOf(songId);
        if (first < 0 || first != before.lastIndexOf(songId)) {
            co_return std::nullopt;
        }
        position = int(first);
    }
    const int generation = generation_;
    const std::optional<QString> next =
        position + 1 < before.size() ? std::optional<QString>(before[position + 1]) : std::nullopt;
    QPointer<QueueController> self(this);
    auto removal = tryRunAction(
        [self, position]() -> QCoro::Task<void> {
            if (!self) {
                co_return;
            }
            const std::shared_ptr<TarloPlaybackHandler> handler = self->requirePlaybackHandler();
            co_await handler->removeQueueItemAt(position);
        },
        QStringLiteral("remove from queue"));
    const bool removed = co_await std::move(removal);
    if (!removed || !self) {
        co_return std::nullopt;
    }
    // If the state already changed during the removal this returns at once. On a timeout the
    // current state is recorded, and the undo compares against that list.
    const std::optional<QStringList> changed = co_await waitForQueueChange(before);
    if (!self) {
        co_return std::nullopt;
    }
    co_return QueueRemoval{.index = position,
                           .songId = songId,
                           .nextSongId = next,
                           .generation = generation,
                           .queueAfter = changed ? *changed : QStringList(state_),
                           .wasOnlyItem = before.size() == 1};
}

QCoro::Task<void> QueueController::undoRemoval(QueueRemoval removal)
{
    QPointer<QueueController> self(this);
    auto turn = editChain_.run([self, removal]() -> QCoro::Task<void> {
        if (!self) {
            return []() -> QCoro::Task<void> { co_return; }();
        }
        return self->undoTurn(removal);
    });
    co_await std::move(turn);
}

// Puts the song back as a fresh insert. Nothing happens when the removed song was the only item,
// the queue is empty or a replacement has raised the generation since the removal.
QCoro::Task<void> QueueController::undoTurn(QueueRemoval removal)
{
    QPointer<QueueController> self(this);
    auto undo = tryRunAction(
        [self, removal]() -> QCoro::Task<void> {
            if (!self || removal.wasOnlyItem) {
                co_return;
            }
            if (self->generation_ != removal.generation || self->state_.isEmpty()) {
                co_return;
            }
            const std::shared_ptr<TarloPlaybackHandler> handler = self->requirePlaybackHandler();
            const QStringList wanted{removal.songId};
            const QList<SongsTableData> rows = co_await self->inputs_.libraryDao->getSongsByIds(wanted);
            // Checked again because the controller or the queue may have changed during the
            // database read.
            if (!self || rows.isEmpty() || self->generation_ != removal.generation) {
                co_return;
            }
            // An untouched queue takes the song back at its exact old index. After other edits
            // that index may point elsewhere, so the following song serves as the anchor.
            const int position = self->state_ == removal.queueAfter
                                     ? removal.index
                                     : restoreInsertIndex(self->state_, removal.nextSongId, removal.index);
            const SongsTableData row = rows.first();
            const QList<QueueInsertRun> runs{QueueInsertRun{position, {row}}};
            const QueueBatchEditResult result = co_await handler->insertQueueRuns(runs);
            if (self && row.isExternal) {
                self->relinkExternalCopies({row.id});
            }
            // The insert can succeed as a call and still drop the song. Throwing inside the action
            // makes tryRunAction log and publish it like any other failure.
            if (result.droppedSongIds.contains(row.id)) {
                throw PlaybackSourceUnavailableException(
                    QStringLiteral("The removed song has no playable source to restore."));
            }
        },
        QStringLiteral("undo queue removal"));
    co_await std::move(undo);
}

// newIndex is a gap in the list before the move, so it may equal the length. Taking the row out
// shifts later gaps down by one: in a, b, c, moving 0 to 2 gives b, a, c, and 0 to 3 gives b, c,
// a. Indexes outside the list change nothing on screen but are still passed to the handler.
QCoro::Task<void> QueueController::reorder(int oldIndex, int newIndex)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    const qsizetype length = state_.size();
    if (oldIndex >= 0 && oldIndex < length && newIndex >= 0 && newIndex <= length) {
        QStringList moved = state_;
        const QString row = moved.takeAt(oldIndex);
        moved.insert(oldIndex < newIndex ? newIndex - 1 : newIndex, row);
        optimisticOrder_ = moved;
        setState(moved);
    }
    // Overlapping moves share one batch: the first opens it and the last to finish completes it,
    // which releases a waiting playAt.
    if (pendingReorders_++ == 0) {
        reorderBatch_ = Completer<Unit>();
    }
    QPointer<QueueController> self(this);
    std::exception_ptr failure;
    try {
        co_await handler->moveQueueItem(oldIndex, newIndex);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs after failed moves too, or the count would stay above zero and the dragged order would
    // remain. Once no move is pending, the engine's last reported list is shown, so a rejected
    // move snaps back.
    if (self && --pendingReorders_ == 0) {
        if (reorderBatch_) {
            reorderBatch_->complete();
        }
        if (optimisticOrder_) {
            optimisticOrder_.reset();
            setState(engineIds_);
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// Outside a pending reorder the index goes straight to the handler. During one, the shown order
// may differ from the engine's, so the row is remembered by key, the moves are awaited, and the
// key is looked up in the engine's order.
QCoro::Task<void> QueueController::playAt(int index)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = requirePlaybackHandler();
    if (pendingReorders_ == 0 || index < 0 || index >= state_.size()) {
        co_await handler->skipToQueueItem(index);
        co_return;
    }
    const QueueRowKey key = queueRowKey(state_, index);
    const QStringList shown = state_;
    QPointer<QueueController> self(this);
    // A loop, because a new batch can open before this coroutine resumes. The completer is copied
    // since reorderBatch_ may be replaced during the wait.
    while (self && pendingReorders_ > 0 && reorderBatch_) {
        const Completer<Unit> batch = *reorderBatch_;
        co_await batch.wait();
    }
    if (!self) {
        co_return;
    }
    // Read from the handler directly, as state_ may still lag behind it. If songs were added or
    // removed meanwhile, the tapped list no longer exists and nothing is played.
    const QStringList engine = handler->playbackSnapshot().queueSongIds;
    if (!sameQueueMembers(engine, shown)) {
        co_return;
    }
    for (int i = 0; i < engine.size(); ++i) {
        if (queueRowKey(engine, i) == key) {
            co_await handler->skipToQueueItem(i);
            co_return;
        }
    }
}

// Registers a waiter that setState calls with each new list. The member holds a single waiter, so
// a second wait begun meanwhile would take the place of the first.
QCoro::Task<std::optional<QStringList>> QueueController::waitForQueueChange(QStringList previous)
{
    if (state_ != previous) {
        // A copy: g++ 12 moves from a member named in co_return.
        const QStringList now = state_;
        co_return now;
    }
    Completer<QStringList> changed;
    stateWaiter_ = [changed, previous](const QStringList& next) {
        // Further changes can arrive before the waiting coroutine resumes; the check keeps the
        // first one and avoids completing twice.
        if (next != previous && !changed.isCompleted()) {
            changed.complete(next);
        }
    };
    QPointer<QueueController> self(this);
    std::optional<QStringList> result;
    try {
        auto wait = withTimeout(changed.wait(), kQueueChangeWait, QStringLiteral("Queue change"));
        result = co_await std::move(wait);
    } catch (const TimeoutException&) {
        result.reset();
    }
    // Removes the waiter after a timeout as well, so later changes do not call into a wait that
    // has ended.
    if (self) {
        stateWaiter_ = {};
    }
    co_return result;
}

} // namespace tarlo
