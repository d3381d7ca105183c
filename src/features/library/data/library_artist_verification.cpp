/*
 * Fetches artist details with a few concurrent workers and writes the differences to the local
 * library in one transaction. fetchArtistBatch starts the workers, which take ids from a shared
 * window and leave artists, failed ids and stopping errors in it. applyArtistBatch takes a list of
 * artists, compares them and their albums with the stored rows, and sorts out what to write and
 * which albums need their songs loaded again. Both update the same run metrics and progress state.
 * Artists and albums counted as external are left out of the catalogue writes.
 */
#include "features/library/data/library_artist_verification.h"

#include "api/sync_request_scope.h"
#include "database/daos/library_dao.h"
#include "database/daos/server_dao.h"
#include "features/library/data/catalog_candidate_pipeline.h"
#include "features/library/data/library_newest_album_probe.h"
#include "features/library/domain/catalog_change_sets.h"
#include "utils/catalog_source.h"

#include <memory>
#include <vector>

namespace tarlo {

namespace {

// Decides how a worker goes on: notFound only marks the id as failed, fatal stops the window and
// is returned with the partial result, rethrow stops it and is thrown to the caller, and other is
// recorded while the next id is tried.
enum class ArtistFailure { notFound, fatal, rethrow, other };

// Rethrows the stored exception to find its type, so the pointer must not be null. The first
// matching handler wins.
ArtistFailure classify(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicNotFoundException&) {
        return ArtistFailure::notFound;
    } catch (const SyncNetworkDeferredException&) {
        return ArtistFailure::fatal;
    } catch (const SyncCancelledException&) {
        return ArtistFailure::fatal;
    } catch (const SubsonicResponseBudgetExceededException&) {
        return ArtistFailure::rethrow;
    } catch (const SubsonicSyncLimitException&) {
        return ArtistFailure::rethrow;
    } catch (const SubsonicForbiddenException&) {
        return ArtistFailure::rethrow;
    } catch (const SubsonicAuthException&) {
        return ArtistFailure::rethrow;
    } catch (...) {
        return ArtistFailure::other;
    }
}

void publishArtistProgress(ArtistBatchProgress& progress, const SyncRunMetrics& metrics)
{
    progress.state.processed = progress.state.processed.value_or(0) + 1;
    progress.state = withMetrics(progress.state, metrics);
    if (progress.onProgress) {
        progress.onProgress(progress.state);
    }
}

// Shared by the workers of one window; changed only between awaits.
struct ArtistWindow {
    // The three pointers refer to objects owned by the callers of fetchArtistBatch. They stay
    // valid because it awaits every worker before it returns.
    DatabaseLibrarySyncEngine* engine = nullptr;
    SyncRunMetrics* metrics = nullptr;
    ArtistBatchProgress* progress = nullptr;
    QStringList ids;
    qsizetype next = 0;
    QHash<QString, Artist> fetched;
    QSet<QString> failed;
    // Keeps the first fatal error; later ones do not replace it. The same holds for rethrow.
    std::exception_ptr fatal;
    std::exception_ptr rethrow;
};

QCoro::Task<void> artistWorker(std::shared_ptr<ArtistWindow> window)
{
    DatabaseLibrarySyncEngine& engine = *window->engine;
    SyncRunMetrics& metrics = *window->metrics;
    SubsonicLibrarySyncApi* api = &engine.api();
    SyncRequestScope* scope = metrics.handles.requestScope;
    while (window->next < window->ids.size()) {
        // The id is taken and next is advanced with no await in between, so two workers cannot
        // take the same position: one gets index 0, the next gets index 1.
        const QString id = window->ids[window->next++];
        // After a stopping error the remaining ids are still drained, without a request or a
        // progress step, so that they are reported as failed and not lost.
        if (window->fatal || window->rethrow) {
            window->failed.insert(id);
            continue;
        }
        std::function<QCoro::Task<Artist>()> fetch = [api, scope, id] {
            return api->getArtist(scope, id, std::nullopt);
        };
        std::exception_ptr failure;
        try {
            const Artist artist = co_await engine.budgetedRequest<Artist>(metrics, QStringLiteral("getArtist"), fetch);
            window->fetched.insert(id, artist);
            publishArtistProgress(*window->progress, metrics);
            continue;
        } catch (...) {
            failure = std::current_exception();
        }
        const ArtistFailure kind = classify(failure);
        // An artist the server does not know is not recorded as a failure in the metrics, but its
        // id still counts as failed and as processed.
        if (kind != ArtistFailure::notFound) {
            metrics.recordFailure(QStringLiteral("getArtist"), id, failure, QStringLiteral("fetchingAlbums"));
            // A limit reached by the request scope comes before the type of the exception:
            // whatever this request threw, the window stops with the scope's own error.
            if (scope && scope->limitError()) {
                if (!window->fatal) {
                    window->fatal = std::make_exception_ptr(*scope->limitError());
                }
            } else if (kind == ArtistFailure::fatal) {
                if (!window->fatal) {
                    window->fatal = failure;
                }
            } else if (kind == ArtistFailure::rethrow) {
                if (!window->rethrow) {
                    window->rethrow = failure;
                }
            }
        }
        window->failed.insert(id);
        publishArtistProgress(*window->progress, metrics);
    }
}

struct ArtistApplyWrite {
    TarloDatabase* database = nullptr;
    SyncRunMetrics* metrics = nullptr;
    QDateTime snapshotStartedAt;
    QList<Artist> artistsToWrite;
    QList<AlbumsTableCompanion> albumChanges;
    QStringList unchanged;
    QStringList needSongs;
    std::optional<SyncMetadataUpdates> pendingRecord;
};

// Empty lists are skipped. The hydration marks follow the album upsert, so they also reach albums
// that were inserted just before. The pending record is merged in the same transaction and is
// therefore stored only together with the rows.
QCoro::Task<void> writeArtistBatch(ArtistApplyWrite& work, DatabaseTransaction& tx)
{
    LibraryDao writer(*work.database, tx);
    SyncRunMetrics& metrics = *work.metrics;
    if (!work.artistsToWrite.isEmpty()) {
        co_await writer.upsertArtistCompanions(toArtistCompanions(work.artistsToWrite), work.snapshotStartedAt);
        metrics.countWriteBatch();
    }
    if (!work.albumChanges.isEmpty()) {
        metrics.metadataChanged = true;
        co_await writer.upsertAlbumCompanions(work.albumChanges, true, work.snapshotStartedAt);
        metrics.countWriteBatch();
    }
    if (!work.unchanged.isEmpty()) {
        metrics.metadataChanged = true;
        co_await writer.markAlbumsHydrated(work.unchanged);
        metrics.countWriteBatch();
    }
    if (!work.needSongs.isEmpty()) {
        metrics.metadataChanged = true;
        co_await writer.markAlbumsUnhydrated(work.needSongs);
        metrics.countWriteBatch();
    }
    if (work.pendingRecord) {
        const SyncMetadataUpdates updates = *work.pendingRecord;
        auto merge = [updates](const std::optional<QString>& stored) { return mergeSyncMetadataJson(stored, updates); };
        co_await ServerDao(*work.database, tx).changeActiveCapabilities(merge);
    }
}

} // namespace

// Starts from 2 on a metered network and 4 otherwise, and the plan can lower that. With a plan
// value of 3, an unmetered run gets 3 and a metered one 2. The result always lies between 2 and 4.
int artistDetailConcurrency(const DatabaseLibrarySyncEngine& engine)
{
    const SyncNetworkPolicy policy = engine.options().readPolicy
                                         ? engine.options().readPolicy()
                                         : SyncNetworkPolicy::resolve(false, std::nullopt, engine.currentNetworkType());
    int workers = policy.metered ? 2 : 4;
    if (const std::optional<SyncExecutionPlan>& plan = engine.currentPlan()) {
        workers = std::min(workers, plan->budget.maxConcurrentRequests);
    }
    return std::clamp(workers, 2, 4);
}

// A provisional row is written even if all values agree. The starred times are compared through
// sameSecond, not exactly.
bool artistNeedsWrite(const ArtistsTableData& row, const Artist& artist)
{
    return !(row.name == artist.name && row.albumCount == artist.albumCount && row.coverArt == artist.coverArt &&
             sameSecond(row.starred, artist.starred) && !row.isProvisional);
}

QCoro::Task<ArtistBatchFetch> fetchArtistBatch(DatabaseLibrarySyncEngine& engine, QStringList ids,
                                               SyncRunMetrics& metrics, ArtistBatchProgress& progress)
{
    auto window = std::make_shared<ArtistWindow>();
    window->engine = &engine;
    window->metrics = &metrics;
    window->progress = &progress;
    window->ids = ids;
    // No more workers than ids: 3 ids with a concurrency of 4 start 3 workers. An empty batch
    // starts one, which ends at once.
    const int workers = std::min<int>(artistDetailConcurrency(engine), std::max<int>(1, ids.size()));
    std::vector<QCoro::Task<void>> running;
    for (int i = 0; i < workers; ++i) {
        // QCoro tasks start running when they are called, so all workers are under way before the
        // first one is awaited.
        running.push_back(artistWorker(window));
    }
    for (QCoro::Task<void>& worker : running) {
        co_await std::move(worker);
    }
    // Checked after all workers have ended. It wins over a fatal error, and the artists fetched so
    // far are dropped.
    if (window->rethrow) {
        std::rethrow_exception(window->rethrow);
    }
    ArtistBatchFetch result;
    // Follows the requested order, not the order in which the answers came in.
    for (const QString& id : ids) {
        const auto found = window->fetched.constFind(id);
        if (found != window->fetched.cend()) {
            result.artists.append(*found);
        }
    }
    result.failedIds = window->failed;
    result.fatalError = window->fatal;
    co_return result;
}

QCoro::Task<ArtistBatchApply> applyArtistBatch(DatabaseLibrarySyncEngine& engine, QList<Artist> artists,
                                               SyncRunMetrics& metrics, ArtistBatchProgress& progress,
                                               QDateTime snapshotStartedAt,
                                               std::optional<SyncMetadataUpdates> pendingRecord)
{
    QList<Album> answeredAlbums;
    for (const Artist& artist : artists) {
        answeredAlbums += artist.albums;
    }
    // Covers external artists and albums too, and runs before the rows are read, so the
    // comparisons below work on the repaired state.
    co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, answeredAlbums, artists);
    LibraryDao& library = engine.database().libraryDao();
    QList<Artist> catalogueArtists;
    for (const Artist& artist : artists) {
        // Dropping an external artist here also drops its albums, since they are collected from
        // the remaining artists.
        if (!isExternalCatalogId(artist.id, artist.isExternal)) {
            catalogueArtists.append(artist);
        }
    }
    ArtistApplyWrite work;
    work.database = &engine.database();
    work.metrics = &metrics;
    work.snapshotStartedAt = snapshotStartedAt;
    work.pendingRecord = std::move(pendingRecord);
    for (const Artist& artist : catalogueArtists) {
        const std::optional<ArtistsTableData> row = co_await library.getArtistById(artist.id);
        if (!row || artistNeedsWrite(*row, artist)) {
            work.artistsToWrite.append(artist);
        }
    }
    if (!work.artistsToWrite.isEmpty()) {
        metrics.metadataChanged = true;
    }
    progress.state.stage = LibrarySyncStage::persistingMetadata;
    progress.state = withMetrics(progress.state, metrics);
    if (progress.onProgress) {
        progress.onProgress(progress.state);
    }

    QList<Album> all;
    QStringList artistIds;
    for (const Artist& artist : catalogueArtists) {
        artistIds.append(artist.id);
        for (const Album& album : artist.albums) {
            if (!isExternalCatalogId(album.id, album.isExternal)) {
                all.append(album);
            }
        }
    }
    // An album can be listed under several artists; it must be judged once, or it would be queued
    // twice.
    const QList<Album> albums = newest_probe_detail::uniqueById(all);
    QHash<QString, AlbumsTableData> rows;
    for (const AlbumsTableData& row : co_await library.getAlbumsByArtistIds(artistIds)) {
        rows.insert(row.id, row);
    }
    QList<Album> albumsToWrite;
    QSet<QString> needSongs;
    for (const Album& album : albums) {
        const auto row = rows.constFind(album.id);
        // The two checks are independent. A missing album is written and needs songs; a stored one
        // may need only a write, only its songs, both or neither.
        const bool missing = row == rows.cend();
        if (missing || albumNeedsWrite(*row, album)) {
            albumsToWrite.append(album);
        }
        if (missing || albumNeedsSongVerification(*row, album)) {
            needSongs.insert(album.id);
            work.needSongs.append(album.id);
        }
    }
    if (!albumsToWrite.isEmpty()) {
        work.albumChanges = toAlbumCompanions(albumsToWrite, needSongs);
    }
    // Albums that are written but whose songs still hold. An album needing neither appears in no
    // list and keeps its hydration mark.
    for (const Album& album : albumsToWrite) {
        if (!needSongs.contains(album.id)) {
            work.unchanged.append(album.id);
        }
    }
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
        return writeArtistBatch(work, tx);
    };
    // Runs even when all lists are empty, because the pending record may still have to be stored.
    co_await engine.database().transaction(write, metrics.handles.writeScope);
    ArtistBatchApply result;
    result.unchangedAlbumIds = work.unchanged;
    // True as soon as one non-external artist was passed in, even if nothing about it had changed.
    result.catalogArtistFetched = !catalogueArtists.isEmpty();
    co_return result;
}

} // namespace tarlo
