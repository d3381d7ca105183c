/*
 * Brings the locally stored stars into line with the list the server returns. A fetch fills a
 * snapshot object, likes of songs from outside the library are relinked or cleared, and one
 * database transaction then writes the catalog rows and reconciles albums, artists and songs in
 * turn. Ids with a local change still waiting to be sent are passed along as protected, and an id
 * the server leaves out is unstarred only once its absence is confirmed. After the commit a few
 * albums whose starred songs are incomplete are synced. The snapshot carries the results from one
 * stage to the next.
 */
#include "features/library/data/library_starred_sync.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/ordered_json.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/domain/catalog_change_sets.h"
#include "features/server/data/server_config_repository.h"

namespace tarlo {

namespace {

constexpr int kMissingAlbumFetches = 5;
// A starred song with an album id but no duration or no album name marks its album as worth
// fetching. DISTINCT gives an album with several such songs a single entry, and ordering by id
// makes the choice of the first few repeatable.
constexpr char kMissingAlbumsSql[] =
    "SELECT DISTINCT s.album_id AS album_id FROM songs s WHERE s.starred IS NOT NULL AND s.album_id IS NOT NULL "
    "AND (s.duration IS NULL OR s.album_name IS NULL) ORDER BY s.album_id";

// The kinds in the order the snapshot applies them.
const QStringList& starredKinds()
{
    static const QStringList kinds{QStringLiteral("album"), QStringLiteral("artist"), QStringLiteral("song")};
    return kinds;
}

// Plain appending is enough for the kinds above: "album" becomes "albums". The result is the key
// used in the ledger counts.
QString countKey(const QString& kind) { return kind + QLatin1Char('s'); }

// Item id -> the server's time (the snapshot start when it gave none); a
// repeated id keeps its last time.
template <typename Item>
QMap<QString, std::optional<QDateTime>> starredMap(const QList<Item>& items, const QDateTime& snapshotStartedAt)
{
    QMap<QString, std::optional<QDateTime>> map;
    for (const Item& item : items) {
        map.insert(item.id, item.starred ? *item.starred : snapshotStartedAt);
    }
    return map;
}

// The id is trimmed and lowercased for the test only, so " EXT-12 " counts as remote while the
// caller keeps its original spelling. A blank id counts as remote as well.
bool isRemoteSongId(const QString& id)
{
    const QString trimmed = id.trimmed().toLower();
    return trimmed.isEmpty() || trimmed.startsWith(QStringLiteral("ext-")) ||
           trimmed.startsWith(QStringLiteral("remote-"));
}

// Lives in the coroutine frame of syncStarredContentStrict, which stays in place until the
// transaction and the album fetches have ended. The pointers are borrowed from that function's
// reference parameters.
struct StarredSnapshot {
    DatabaseLibrarySyncEngine* engine = nullptr;
    SyncRunMetrics* metrics = nullptr;
    QDateTime snapshotStartedAt;
    StarredContent content;
    QHash<QString, QMap<QString, std::optional<QDateTime>>> starred; // kind -> map
    std::optional<qint64> serverId;
    QStringList missingAlbumIds; // insertion-ordered
};

// Confirmed second absences of one kind: ids the server did not list in
// this run and in the one before. Without a server nothing is removed.
QCoro::Task<QSet<QString>> confirmedAbsences(LibrarySyncDao& sync, const QString& kind, const QSet<QString>& available,
                                             const QSet<QString>& pending, std::optional<qint64> serverId,
                                             const QSet<QString>& serverIds, const QSet<QString>& unavailable,
                                             QDateTime now)
{
    if (!serverId) {
        co_return QSet<QString>{};
    }
    LikeReconciliationInput input;
    input.serverId = *serverId;
    input.entityType = kind;
    input.availableLikes = QStringList(available.cbegin(), available.cend());
    // A QSet has no defined iteration order; sorting gives the reconciliation the same list for
    // the same ids.
    input.availableLikes.sort();
    input.unavailableLikes = unavailable;
    input.serverLikes = serverIds;
    input.protectedIds = pending;
    const QStringList confirmed = co_await sync.reconcileStarredAbsences(input, now);
    co_return QSet<QString>(confirmed.cbegin(), confirmed.cend());
}

QCoro::Task<void> applyStarredSnapshot(StarredSnapshot& work, DatabaseTransaction& tx)
{
    TarloDatabase& database = work.engine->database();
    LibraryDao library(database, tx);
    LibrarySyncDao sync(database, tx);
    StarSyncDao stars(database, tx);

    // Ids that must keep their local value: operations still queued under "star", joined with the
    // mutation ids looked up for the snapshot start. Each kind gets an entry first, so the
    // contains checks below also drop item types the snapshot does not handle.
    QHash<QString, QSet<QString>> pending;
    for (const QString& kind : starredKinds()) {
        pending.insert(kind, {});
    }
    for (const StarSyncDao::Row& row : co_await stars.getQueuedOperations(QStringLiteral("star"))) {
        if (pending.contains(row.itemType.text())) {
            pending[row.itemType.text()].insert(row.itemId);
        }
    }
    const QHash<QString, QSet<QString>> local =
        co_await sync.getLocalMutationIds(work.snapshotStartedAt, QStringLiteral("star"));
    for (auto it = local.cbegin(); it != local.cend(); ++it) {
        if (pending.contains(it.key())) {
            pending[it.key()].unite(it.value());
        }
    }

    co_await library.upsertArtists(toArtistCompanions(work.content.artists), true, work.snapshotStartedAt);
    // The returned set of known ids feeds the song rows below, so this step has to come before
    // upsertSongs. It receives the open transaction, which keeps its writes in the same commit as
    // the stars.
    const QSet<QString> known = co_await work.engine->ensureReferencedParents(
        work.snapshotStartedAt, work.content.songs, work.content.albums, *work.metrics, &tx);
    QSet<QString> albumIds;
    for (const Album& album : work.content.albums) {
        albumIds.insert(album.id);
    }
    co_await library.upsertAlbums(toAlbumCompanions(work.content.albums, albumIds), true, work.snapshotStartedAt);
    co_await library.upsertSongs(toSongCompanions(work.content.songs, known), true, work.snapshotStartedAt);

    auto missing = [](Connection& c) {
        QStringList ids;
        Statement select = c.prepare(QString::fromLatin1(kMissingAlbumsSql));
        while (select.step() == StepResult::Row) {
            if (select.columnType(0) != ColumnType::Null) {
                ids.append(select.columnText(0));
            }
        }
        return ids;
    };
    for (const QString& id : co_await tx.read(missing)) {
        // The query returns distinct ids already. The check matters because the list belongs to
        // the snapshot and not to the transaction: a body run twice on the same snapshot would
        // otherwise add the ids twice.
        if (!work.missingAlbumIds.contains(id)) {
            work.missingAlbumIds.append(id);
        }
    }

    const QDateTime now = QDateTime::currentDateTime();
    OrderedJson before = OrderedJson::object();
    OrderedJson removedCounts = OrderedJson::object();
    bool anyRemoved = false;
    for (const QString& kind : starredKinds()) {
        // Both sets are read before applyStarredReconciliation changes the stars. Their difference
        // is the starred ids that the second, narrower query leaves out, and these are handed on
        // separately so that they are not mixed with the available likes.
        const QSet<QString> starredBefore = co_await library.getStarredIds(kind);
        before[countKey(kind).toStdString()] = starredBefore.size();
        const QSet<QString> available = co_await library.getStarredIds(kind, true);
        QSet<QString> unavailable = starredBefore;
        unavailable.subtract(available);
        const QMap<QString, std::optional<QDateTime>>& map = work.starred[kind];
        const QSet<QString> serverIds(map.keyBegin(), map.keyEnd());
        const QSet<QString> removed = co_await confirmedAbsences(sync, kind, available, pending[kind], work.serverId,
                                                                 serverIds, unavailable, now);
        removedCounts[countKey(kind).toStdString()] = removed.size();
        anyRemoved = anyRemoved || !removed.isEmpty();
        co_await library.applyStarredReconciliation(kind, map, removed, pending[kind]);
    }
    // An entry is written only when something was unstarred. The counts after are read from the
    // tables and not computed, because the same pass can also add stars: 10 albums before, 2
    // removed and 1 new from the server give 9, not 8.
    if (work.serverId && anyRemoved) {
        OrderedJson after = OrderedJson::object();
        for (const QString& kind : starredKinds()) {
            after[countKey(kind).toStdString()] = (co_await library.getStarredIds(kind)).size();
        }
        OrderedJson details = OrderedJson::object();
        details["before"] = std::move(before);
        details["after"] = std::move(after);
        details["removed"] = std::move(removedCounts);
        co_await sync.appendLedgerEntry(*work.serverId, QStringLiteral("starredReconciliation"),
                                        QStringLiteral("confirmedSecondAbsence"), details);
    }
}

QCoro::Task<LibrarySyncState> runStarred(DatabaseLibrarySyncEngine& engine, SyncProgressCallback onProgress,
                                         SyncRunHandles handles)
{
    DatabaseLibrarySyncEngine* self = &engine;
    // This lambda forwards to a coroutine without being one itself. The engine pointer is
    // therefore copied into a call argument at once, and nothing in the running task refers back
    // to the closure.
    DatabaseLibrarySyncEngine::AuxiliaryBody body = [self](SyncRunMetrics& metrics) {
        return syncStarredContentStrict(*self, metrics);
    };
    co_return co_await engine.runAuxiliary(std::move(onProgress), body, LibrarySyncStage::fetchingStarred,
                                           std::move(handles));
}

} // namespace

LibrarySyncPhases::TrackedRun starredSyncPhase()
{
    return [](DatabaseLibrarySyncEngine& engine, const SyncExecutionPlan&, SyncProgressCallback onProgress,
              SyncRunHandles handles) { return runStarred(engine, std::move(onProgress), std::move(handles)); };
}

QCoro::Task<void> syncStarredContentStrict(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics)
{
    StarredSnapshot work;
    work.engine = &engine;
    work.metrics = &metrics;
    // Taken before the request goes out, so the time spent waiting for the answer lies after it.
    // The same moment serves the upserts, the lookup of local mutations and the likes that came
    // without a time; taking it later would shift all of them.
    work.snapshotStartedAt = QDateTime::currentDateTime();
    SyncRequestScope* scope = metrics.handles.requestScope;
    SubsonicLibrarySyncApi* api = &engine.api();
    std::function<QCoro::Task<StarredContent>()> fetch = [api, scope] { return api->getStarredContent(scope); };
    work.content =
        co_await engine.budgetedRequest<StarredContent>(metrics, QStringLiteral("getStarredContent"), fetch);
    work.starred.insert(QStringLiteral("album"), starredMap(work.content.albums, work.snapshotStartedAt));
    work.starred.insert(QStringLiteral("artist"), starredMap(work.content.artists, work.snapshotStartedAt));
    work.starred.insert(QStringLiteral("song"), starredMap(work.content.songs, work.snapshotStartedAt));
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    if (server) {
        work.serverId = server->id;
    }

    // Runs before the snapshot is applied, so likes cleared here are already gone when the
    // transaction reads the local stars. Its failures are logged inside and do not stop the run.
    co_await relinkRemoteSongLikes(engine, metrics);

    std::function<QCoro::Task<void>(DatabaseTransaction&)> apply = [&work](DatabaseTransaction& tx) {
        return applyStarredSnapshot(work, tx);
    };
    co_await engine.database().transaction(apply, metrics.handles.writeScope);
    metrics.countWriteBatch();
    metrics.starredSynchronized = true;

    // With 12 incomplete albums the first 5 are synced now. The other 7 are found again by the
    // query in a later run for as long as their songs stay incomplete.
    const QStringList fetchIds = work.missingAlbumIds.mid(0, kMissingAlbumFetches);
    for (const QString& albumId : fetchIds) {
        if (engine.cancelRequested()) {
            break;
        }
        const LibrarySyncState result = co_await engine.syncAlbum(albumId, false, {}, metrics.handles);
        // The stars are committed by this point, so an album that does not succeed ends the extra
        // fetches without failing the run.
        if (result.status != LibrarySyncStatus::succeeded) {
            break;
        }
    }
    // A cancel during the album fetches is still reported as a cancel, although the transaction
    // above has been committed and is not undone.
    if (engine.cancelRequested()) {
        throw SyncCancelledException();
    }
}

QCoro::Task<void> relinkRemoteSongLikes(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics)
{
    TarloDatabase& database = engine.database();
    QStringList collected;
    try {
        const QSet<QString> ids = co_await database.libraryDao().getStarredIds(QStringLiteral("song"));
        QStringList starred(ids.cbegin(), ids.cend());
        starred.sort();
        for (const QString& id : starred) {
            if (isRemoteSongId(id)) {
                collected.append(id);
            }
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("Remote song likes cleanup skipped: %1")
                               .arg(errorText(std::current_exception())));
        co_return;
    }
    if (collected.isEmpty()) {
        co_return;
    }
    bool relinked = false;
    if (engine.options().relinkExternalCopies) {
        try {
            QSet<QString> queued;
            const QList<StarSyncDao::Row> rows =
                co_await database.starSyncDao().getQueuedOperations(QStringLiteral("star"));
            for (const StarSyncDao::Row& row : rows) {
                // Only a queued star of a song counts as a pending like; a queued operation with
                // another action is not handed to the callback.
                if (row.itemType == AnnotatedItemType::song && row.action == storedWordOf(StarAction::star)) {
                    queued.insert(row.itemId);
                }
            }
            QStringList selected;
            for (const QString& id : collected) {
                if (queued.contains(id)) {
                    selected.append(id);
                }
            }
            // Pending likes are let go only once they were handed over.
            if (!selected.isEmpty()) {
                co_await engine.options().relinkExternalCopies(selected);
                relinked = true;
            }
        } catch (...) {
            AppLogger::warning(QStringLiteral("Remote song likes relink skipped: %1")
                                   .arg(errorText(std::current_exception())));
        }
    }
    try {
        // The flag is true when nothing was handed over, be it for lack of a callback, for lack of
        // queued likes or after a failed callback. The clearing runs in every one of these cases.
        const int cleared =
            co_await database.starSyncDao().clearExternalStars(!relinked, metrics.handles.writeScope);
        AppLogger::info(QStringLiteral("Remote song likes: %1 found, %2 cleared locally.")
                            .arg(collected.size())
                            .arg(cleared));
    } catch (...) {
        AppLogger::warning(QStringLiteral("Remote song likes cleanup skipped: %1")
                               .arg(errorText(std::current_exception())));
    }
}

} // namespace tarlo
