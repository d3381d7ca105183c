/*
 * Finds albums that still lack their songs, fetches them with getAlbum and stores the songs in the
 * library tables or in a candidate generation. hydrateAlbums reads the pending ids, may try the
 * bulk song search first, then repeats three steps: nextHydrationBatch, fetchAlbumDetails and
 * processAlbumBatch. They share one Hydration object that lives in the hydrateAlbums frame. The
 * loop can end because ids leave the pending set of the progress object once stored or given up.
 * Fetch errors classed as propagate end the phase, the others cost one album.
 */
#include "features/library/data/album_hydration.h"

#include "api/sync_request_scope.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/timeout_exception.h"
#include "common/uncaught_error_report.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "features/library/data/library_sync_freshness.h"
#include "features/library/domain/catalog_change_sets.h"
#include "features/library/domain/catalog_diff.h"
#include "features/server/data/server_config_repository.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <vector>

namespace tarlo {

namespace {

constexpr int kMaxBatch = 48;
constexpr qint64 kSlowSliceMs = 450;
constexpr int kAlbumsPerYield = 8;

// Resumes through a zero-length timer, so events already queued get a turn between two chunks of
// work.
QCoro::Task<void> yieldToLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

// Without an album the id is given up for this run, whatever the reason. retryable starts no
// second request; it only makes fetchAlbumDetails narrow the next slice.
struct AlbumFetchResult {
    std::optional<Album> album;
    bool retryable = false;
};

// How one failed getAlbum counts: it ends the phase, is worth a narrower
// retry later, or gives the album up for this run.
enum class FetchFailure { propagate, incomplete, transient, notFound, hard };

bool holdsCancel(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelledException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Rethrows the stored exception to sort it by type. A type not listed counts as hard, so an
// unexpected error costs one album instead of ending the phase.
FetchFailure classify(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SyncCancelledException&) {
        return FetchFailure::propagate;
    } catch (const SyncNetworkDeferredException&) {
        return FetchFailure::propagate;
    } catch (const SubsonicResponseBudgetExceededException&) {
        return FetchFailure::propagate;
    } catch (const SubsonicSyncLimitException&) {
        return FetchFailure::propagate;
    } catch (const SubsonicForbiddenException&) {
        return FetchFailure::propagate;
    } catch (const SubsonicAuthException&) {
        return FetchFailure::propagate;
    } catch (const SubsonicNotFoundException&) {
        return FetchFailure::notFound;
    } catch (const SubsonicIncompleteResponseException&) {
        return FetchFailure::incomplete;
    } catch (const SubsonicGenericException& generic) {
        // A missing code becomes 0 and therefore hard. 429 and 503 give transient, 404 gives hard.
        const int code = generic.code().value_or(0);
        return code == 429 || (code >= 500 && code <= 599) ? FetchFailure::transient : FetchFailure::hard;
    } catch (const SubsonicConnectionException&) {
        return FetchFailure::transient;
    } catch (const TimeoutException&) {
        return FetchFailure::transient;
    } catch (...) {
        return FetchFailure::hard;
    }
}

// The id and the limit are taken by value because the coroutine is still running after the call
// that started it. engine and metrics are references and must outlive the task.
QCoro::Task<AlbumFetchResult> fetchAlbumForHydration(DatabaseLibrarySyncEngine& engine, QString albumId,
                                                     std::optional<qint64> byteLimit, SyncRunMetrics& metrics)
{
    // Drops a mark left by an earlier fetch, so the check after the slice sees only this attempt.
    metrics.incompleteAlbumIds.remove(albumId);
    SubsonicLibrarySyncApi* api = &engine.api();
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::function<QCoro::Task<Album>()> fetch = [api, scope, albumId, byteLimit] {
        return api->getAlbum(scope, albumId, byteLimit);
    };
    std::exception_ptr failure;
    try {
        const Album received = co_await engine.budgetedRequest<Album>(metrics, QStringLiteral("getAlbum"), fetch);
        AlbumFetchResult result;
        // Validation sits inside the try block, so what it throws is classified like a failed
        // request.
        result.album = validateAlbumSongs(received, albumId);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    const FetchFailure kind = classify(failure);
    // A cancel is passed on without being recorded as a failure; the other propagate errors are
    // recorded first.
    if (kind == FetchFailure::propagate && !holdsCancel(failure)) {
        metrics.recordFailure(QStringLiteral("getAlbum"), albumId, failure, QStringLiteral("fetchingSongs"));
    }
    AlbumFetchResult result;
    switch (kind) {
    case FetchFailure::propagate:
        std::rethrow_exception(failure);
    case FetchFailure::notFound:
        AppLogger::debug(QStringLiteral("Album %1 was not found during isolated hydration; preserving it until "
                                        "parent or snapshot confirmation.")
                             .arg(albumId));
        metrics.recordFailure(QStringLiteral("getAlbum"), albumId, failure, QStringLiteral("fetchingSongs"));
        break;
    case FetchFailure::incomplete:
        metrics.recordFailure(QStringLiteral("getAlbum"), albumId, failure, QStringLiteral("fetchingSongs"));
        try {
            std::rethrow_exception(failure);
        } catch (const SubsonicIncompleteResponseException& incomplete) {
            // An invalid response is recorded but not marked. The mark is what lets
            // fetchAlbumDetails write evidence for the album.
            if (!incomplete.invalidResponse()) {
                metrics.incompleteAlbumIds.insert(albumId);
            }
        }
        break;
    case FetchFailure::transient:
        metrics.recordFailure(QStringLiteral("getAlbum"), albumId, failure, QStringLiteral("fetchingSongs"));
        result.retryable = true;
        break;
    case FetchFailure::hard:
        metrics.recordFailure(QStringLiteral("getAlbum"), albumId, failure, QStringLiteral("fetchingSongs"));
        metrics.hardAlbumFailures += 1;
        break;
    }
    co_return result;
}

// One call of the phase.
struct Hydration {
    DatabaseLibrarySyncEngine* engine = nullptr;
    SyncRunMetrics* metrics = nullptr;
    AlbumHydrationRequest request;
    // Chooses the store for the whole run: the candidate generation or the library tables.
    // serverId and generation are meaningful only when this is true.
    bool candidate = false;
    qint64 serverId = 0;
    qint64 generation = 0;
    // Keeps the order in which storage listed the ids, which the pending set cannot. It may still
    // hold ids the fast path has finished, so it is checked against pendingIds() when read.
    QStringList pendingOrder;
    QSet<QString> knownArtistIds;
    // This and progress stay empty until hydrateAlbums has found pending albums; later steps
    // dereference both without a check.
    std::optional<AdaptiveHydrationConcurrency> concurrency;
    std::optional<AlbumHydrationProgress> progress;
    std::optional<qint64> signedInServerId;
};

QCoro::Task<QStringList> pendingAlbumIds(Hydration& h)
{
    if (h.candidate) {
        co_return co_await h.engine->database().librarySyncCandidateDao()
            .getPendingCandidateAlbumIds(h.serverId, h.generation);
    }
    co_return co_await h.engine->database().libraryDao().getUnhydratedAlbumIds();
}

// The candidate query takes the ids as a preference, so the caller filters the answer. The library
// query gets a normalized list because priority ids occur twice in it.
QCoro::Task<QStringList> nextHydrationBatch(Hydration& h, int limit, QStringList ids)
{
    if (h.candidate) {
        PendingAlbumQuery query;
        query.limit = limit;
        query.preferredIds = ids;
        co_return co_await h.engine->database().librarySyncCandidateDao()
            .getPendingCandidateAlbumIds(h.serverId, h.generation, query);
    }
    QStringList batch;
    for (const AlbumsTableData& row :
         co_await h.engine->database().libraryDao().getUnhydratedAlbumsAmong(normalizeAlbumIds(ids), limit)) {
        batch.append(row.id);
    }
    co_return batch;
}

struct FetchedBatch {
    QList<Album> albums;
    QStringList pendingAlbumIds;
};

// Measures each slice to set the width of the next. Nothing is stored here, so when a slice
// throws, albums fetched by earlier slices of the batch are dropped as well.
QCoro::Task<FetchedBatch> fetchAlbumDetails(Hydration& h, QStringList batch)
{
    DatabaseLibrarySyncEngine& engine = *h.engine;
    SyncRunMetrics& metrics = *h.metrics;
    FetchedBatch fetched;
    qsizetype at = 0;
    while (at < batch.size()) {
        // The width is read anew for each slice and is at least 1, so the loop advances. With 48
        // ids and a width growing from 8 to 10, the first slices start at 0, 8 and 18.
        const QStringList slice = batch.mid(at, h.concurrency->width());
        at += slice.size();
        std::optional<qint64> serverId;
        std::optional<qint64> generation;
        if (h.candidate) {
            serverId = h.serverId;
            generation = h.generation;
        }
        const QMap<QString, QString> fingerprints = co_await engine.albumFingerprints(slice, serverId, generation);
        std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
        QMap<QString, QString> evidence = readIncompleteAlbumEvidence(server ? server->capabilitiesJson : std::nullopt);
        // Old evidence for the slice is removed and written back before a request starts, so an
        // exception cannot leave an outdated entry. Albums marked incomplete by this attempt get a
        // new one below if they have a fingerprint.
        for (const QString& id : slice) {
            evidence.remove(id);
        }
        co_await engine.writeIncompleteAlbumEvidence(evidence, metrics);

        SyncRequestScope* scope = metrics.handles.requestScope;
        const int retriesBefore = scope ? scope->retries() : 0;
        const std::optional<qint64> limit = engine.albumDetailByteLimit();
        QElapsedTimer watch;
        watch.start();
        std::vector<QCoro::Task<AlbumFetchResult>> running;
        running.reserve(static_cast<std::size_t>(slice.size()));
        for (const QString& id : slice) {
            // QCoro tasks start running when they are created, so this loop puts the whole slice
            // in flight. The awaits below only collect results.
            running.push_back(fetchAlbumForHydration(engine, id, limit, metrics));
        }
        QList<AlbumFetchResult> results;
        std::exception_ptr stop;
        // The remaining tasks are awaited even after one has thrown, because they still use engine
        // and metrics. The first exception is kept, and an empty result fills the gap so that
        // results[i] belongs to slice[i].
        for (QCoro::Task<AlbumFetchResult>& task : running) {
            try {
                results.append(co_await std::move(task));
            } catch (...) {
                if (!stop) {
                    stop = std::current_exception();
                }
                results.append(AlbumFetchResult{});
            }
        }
        const qint64 elapsedMs = watch.elapsed();
        if (stop) {
            std::rethrow_exception(stop);
        }

        for (const QString& id : slice) {
            if (fingerprints.contains(id) && metrics.incompleteAlbumIds.contains(id)) {
                evidence.insert(id, fingerprints.value(id));
            }
        }
        co_await engine.writeIncompleteAlbumEvidence(evidence, metrics);

        bool anyRetryable = false;
        qint64 successes = 0;
        for (qsizetype i = 0; i < slice.size(); ++i) {
            const AlbumFetchResult& result = results[i];
            anyRetryable = anyRetryable || result.retryable;
            if (result.album) {
                fetched.albums.append(*result.album);
                successes += 1;
            } else {
                fetched.pendingAlbumIds.append(slice[i]);
            }
        }
        // This is the slice's wall time divided by its successes, not the duration of one request.
        // 8 albums in 2400 ms give 300 and widen by 2; 8 in 4000 ms give 500, above kSlowSliceMs,
        // and widen by 1. With no success the average is 0 and the width stays.
        const qint64 average = successes > 0 ? elapsedMs / successes : 0;
        const int retriesAfter = scope ? scope->retries() : 0;
        // Retries inside the request scope narrow the next slice even if all albums arrived.
        // Not-found, incomplete and hard results do not narrow it by themselves.
        if (!anyRetryable && retriesAfter == retriesBefore) {
            if (average > 0) {
                h.concurrency->increase(average > kSlowSliceMs ? 1 : 2);
            }
        } else {
            h.concurrency->decrease();
        }
    }
    co_return fetched;
}

// Input and output of one library transaction. The write callback holds a reference to it, so it
// must live until the transaction has been awaited.
struct LibraryBatchWrite {
    DatabaseLibrarySyncEngine* engine = nullptr;
    SyncRunMetrics* metrics = nullptr;
    QMap<QString, QList<SongsTableCompanion>> byAlbum;
    QStringList songIds;
    QSet<QString> previouslyProvisional;
    std::optional<qint64> serverId;
    std::optional<QDateTime> snapshotStartedAt;
    QStringList deferredFiles;
};

// Both steps get the same transaction, so the replaced songs and the reconciled identities are
// committed or rolled back together.
QCoro::Task<void> writeLibraryBatch(LibraryBatchWrite& work, DatabaseTransaction& tx)
{
    LibraryDao writer(work.engine->database(), tx);
    co_await writer.replaceAlbumSongs(work.byAlbum, work.serverId, work.snapshotStartedAt, {}, &work.deferredFiles);
    co_await work.engine->reconcileSongIdentities(work.songIds, *work.metrics, work.previouslyProvisional, &tx,
                                                  &work.deferredFiles);
}

// Gives up the ids without a result first, then writes the fetched songs, and counts albums as
// hydrated only after that write.
QCoro::Task<void> processAlbumBatch(Hydration& h, FetchedBatch fetched)
{
    AlbumHydrationProgress& progress = *h.progress;
    bool gaveUp = false;
    for (const QString& id : fetched.pendingAlbumIds) {
        if (progress.pendingIds().contains(id)) {
            progress.giveUp(id);
            h.pendingOrder.removeOne(id);
            gaveUp = true;
        }
    }
    // Published separately because a batch without any fetched album returns before
    // publishProgress.
    if (gaveUp) {
        progress.publishPending();
    }
    if (fetched.albums.isEmpty()) {
        co_return;
    }
    SongChangeSetOptions options;
    if (h.candidate) {
        options.catalogGeneration = h.generation;
    }
    QList<CatalogAlbumSongs> songsByAlbum;
    QStringList albumIds;
    int built = 0;
    for (const Album& album : fetched.albums) {
        options.defaultAlbumId = album.id;
        songsByAlbum.append({album.id, toSongCompanions(album.songs, h.knownArtistIds, options)});
        albumIds.append(album.id);
        built += 1;
        // Conversion is synchronous, so long batches are broken up: 20 albums yield after the 8th
        // and the 16th.
        if (built % kAlbumsPerYield == 0) {
            co_await yieldToLoop();
        }
    }
    SyncRunMetrics& metrics = *h.metrics;
    if (h.candidate) {
        LibrarySyncCandidateDao& candidates = h.engine->database().librarySyncCandidateDao();
        co_await candidates.upsertAlbumSongs(h.serverId, h.generation, songsByAlbum, metrics.handles.writeScope);
        // Marking comes after the songs are stored. In the reverse order a failed upsert would
        // leave albums marked hydrated without their songs.
        co_await candidates.markCandidateAlbumsHydrated(h.serverId, h.generation, albumIds,
                                                        metrics.handles.writeScope);
    } else {
        LibraryBatchWrite work;
        work.engine = h.engine;
        work.metrics = &metrics;
        for (const CatalogAlbumSongs& album : songsByAlbum) {
            work.byAlbum.insert(album.albumId, album.songs);
            for (const SongsTableCompanion& song : album.songs) {
                work.songIds.append(song.id.value());
            }
        }
        // Read before the transaction, because the write may change the very rows that carry this
        // flag.
        for (const SongsTableData& row : co_await h.engine->database().libraryDao().getSongsByIds(work.songIds)) {
            if (row.isProvisional) {
                work.previouslyProvisional.insert(row.id);
            }
        }
        work.serverId = h.signedInServerId;
        work.snapshotStartedAt = h.request.state.startedAt;
        std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
            return writeLibraryBatch(work, tx);
        };
        co_await h.engine->database().transaction(write, metrics.handles.writeScope);
        // Reached only when the transaction succeeded. After an exception the files stay, since
        // rolled-back rows may still refer to them.
        deleteDeferredCacheFiles(work.deferredFiles);
    }
    metrics.countWriteBatch();
    for (const QString& id : albumIds) {
        h.pendingOrder.removeOne(id);
    }
    progress.publishProgress(albumIds);
}

// True when the pass ran to its end. Its failures fall back to album
// requests; a cancel ends the phase.
QCoro::Task<bool> runSongIndexFastPath(Hydration& h)
{
    const SongIndexFastPath& fastPath = *h.request.songIndexFastPath;
    const std::optional<QString>& remembered = h.request.rememberedBulkSongQuery;
    std::optional<QString> given;
    // A remembered query with text in it is not handed to chooseQuery, but it still decides below
    // whether a failure clears the stored entry.
    if (remembered && remembered->isEmpty()) {
        given = QString();
    }
    AlbumHydrationProgress& progress = *h.progress;
    std::optional<QString> query;
    try {
        query = co_await fastPath.chooseQuery(given);
    } catch (...) {
        // Any exception from choosing the query leaves the function. Only the block further down
        // falls back to album requests.
        progress.publishFastPath(false);
        throw;
    }
    bool completed = false;
    if (query && !progress.pendingIds().isEmpty()) {
        progress.publishFastPath(true);
        std::exception_ptr failure;
        try {
            co_await fastPath.hydrate(progress, *query);
            // If this write fails, the pass counts as failed although hydrate has finished,
            // because completed is set after it.
            SyncMetadataUpdates updates;
            updates.append({QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery), *query});
            co_await h.engine->mergeSyncMetadata(updates, *h.metrics);
            completed = true;
        } catch (const SyncCancelledException&) {
            progress.publishFastPath(false);
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        // Handled after the catch block because co_await is not allowed inside a handler.
        if (failure) {
            try {
                // A newly chosen query leaves the stored entry alone when it fails. An exception
                // from the clearing write itself is passed on, not turned into a fallback.
                if (query == remembered) {
                    SyncMetadataUpdates updates;
                    updates.append(
                        {QString::fromLatin1(sync_metadata_keys::kBulkSongSearchWildcardQuery), std::monostate{}});
                    co_await h.engine->mergeSyncMetadata(updates, *h.metrics);
                }
            } catch (...) {
                progress.publishFastPath(false);
                throw;
            }
            AppLogger::debug(QStringLiteral("Bulk song hydration fallback activated due to: ") + errorText(failure));
            AppLogger::error(QStringLiteral("Bulk song hydration encountered an error."), errorText(failure),
                             captureStackTrace());
        }
    }
    progress.publishFastPath(false);
    co_return completed;
}

// Both normal exits of hydrateAlbums go through here, so a finished state carries no running
// counters or activity flags.
LibrarySyncState endState(LibrarySyncState state, const SyncRunMetrics& metrics)
{
    state.metadataReady = true;
    state.isHydrating = false;
    state.fastPathActive = false;
    state.processed = std::nullopt;
    state.total = std::nullopt;
    return withMetrics(state, metrics);
}

} // namespace

// Leaves the candidate ids and the fast path unset, so the request hydrates the library tables
// unless the caller adds them.
AlbumHydrationRequest albumHydrationRequestFor(const CatalogPassContext& context)
{
    AlbumHydrationRequest request;
    request.onProgress = context.onProgress;
    request.priorityAlbumIds = QStringList(context.priorityAlbumIds.cbegin(), context.priorityAlbumIds.cend());
    request.priorityAlbumIds.sort();
    request.state = context.state;
    request.rememberedBulkSongQuery = context.wildcardQuery;
    return request;
}

namespace {

QCoro::Task<LibrarySyncState> runHydrationPass(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context)
{
    const LibrarySyncState hydrated = co_await hydrateAlbums(engine, context.metrics, albumHydrationRequestFor(context));
    co_return co_await finishHydrationPass(engine, hydrated, context.metrics);
}

} // namespace

// hydrateAlbums passes its candidate flag as fullCatalog. On wifi a candidate run starts at 8 and
// may reach 24, or 4 and 8 while a song is active. A library run during playback is fixed at 2,
// because both bounds are equal.
HydrationConcurrencyRange hydrationConcurrencyRange(NetworkType network, bool fullCatalog, bool playing)
{
    HydrationConcurrencyRange range;
    switch (network) {
    case NetworkType::wifi:
        range = fullCatalog ? (playing ? HydrationConcurrencyRange{4, 8} : HydrationConcurrencyRange{8, 24})
                            : (playing ? HydrationConcurrencyRange{2, 2} : HydrationConcurrencyRange{2, 8});
        break;
    case NetworkType::other:
        range = fullCatalog ? (playing ? HydrationConcurrencyRange{2, 4} : HydrationConcurrencyRange{4, 12})
                            : (playing ? HydrationConcurrencyRange{2, 2} : HydrationConcurrencyRange{2, 4});
        break;
    case NetworkType::cellular:
        range = playing && !fullCatalog ? HydrationConcurrencyRange{1, 2} : HydrationConcurrencyRange{1, 1};
        break;
    case NetworkType::offline:
        range = {2, 2};
        break;
    }
    return range;
}

// maximum_ is declared before width_, so it is already set when width_ reads it. {8, 4} gives
// width 4 and {0, 0} gives 1, which keeps slices from being empty.
AdaptiveHydrationConcurrency::AdaptiveHydrationConcurrency(HydrationConcurrencyRange range)
    : maximum_(std::max(1, range.maximum))
    , width_(std::max(1, std::min(range.initial, maximum_)))
{
}

// Ids are compared after trimming and case matters. The input order is kept because callers use it
// to express priority.
QStringList normalizeAlbumIds(const QStringList& ids)
{
    QStringList normalized;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            normalized.append(trimmed);
        }
    }
    return normalized;
}

QCoro::Task<LibrarySyncState> hydrateAlbums(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                            AlbumHydrationRequest request)
{
    Hydration h;
    h.engine = &engine;
    h.metrics = &metrics;
    // One id without the other selects the library tables.
    h.candidate = request.candidateServerId && request.catalogGeneration;
    if (h.candidate) {
        h.serverId = *request.candidateServerId;
        h.generation = *request.catalogGeneration;
    }
    h.request = std::move(request);

    QStringList pending = co_await pendingAlbumIds(h);
    // An absent list means no restriction, while a list that is present but empty leaves nothing
    // pending.
    if (h.request.restrictedAlbumIds) {
        const QStringList allowed = normalizeAlbumIds(*h.request.restrictedAlbumIds);
        const QSet<QString> allowedSet(allowed.cbegin(), allowed.cend());
        pending.removeIf([&allowedSet](const QString& id) { return !allowedSet.contains(id); });
    }
    pending.removeIf([&h](const QString& id) { return h.request.excludedAlbumIds.contains(id); });
    LibrarySyncState state = h.request.state;
    if (pending.isEmpty()) {
        state.hydratedAlbums = 0;
        state.pendingHydrationCount = 0;
        state.hydrationThroughputAlbumsPerSecond = std::nullopt;
        co_return endState(state, metrics);
    }
    h.pendingOrder = pending;
    const QSet<QString> pendingSet(pending.cbegin(), pending.cend());
    QStringList priority;
    for (const QString& id : normalizeAlbumIds(h.request.priorityAlbumIds)) {
        if (pendingSet.contains(id)) {
            priority.append(id);
        }
    }
    if (h.candidate) {
        h.knownArtistIds =
            co_await engine.database().librarySyncCandidateDao().getCandidateArtistIds(h.serverId, h.generation);
    } else {
        h.knownArtistIds = co_await engine.database().libraryDao().getAllArtistIds();
    }
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    if (server) {
        h.signedInServerId = server->id;
    }
    const qint64 total = pending.size();
    const bool playing = engine.options().readActiveSongId && engine.options().readActiveSongId().has_value();
    h.concurrency.emplace(hydrationConcurrencyRange(engine.currentNetworkType(), h.candidate, playing));

    LibrarySyncState first = state;
    first.stage = LibrarySyncStage::fetchingSongs;
    first.metadataReady = true;
    first.isHydrating = true;
    first.fastPathActive = false;
    first.songIndexEntriesScanned = 0;
    first.processed = 0;
    first.total = total;
    first.hydratedAlbums = 0;
    first.pendingHydrationCount = total;
    h.progress.emplace(engine, metrics, first, h.request.onProgress, pendingSet, priority, total);
    h.progress->publish(first);

    bool songIndexCompleted = false;
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    if (h.candidate && h.request.songIndexFastPath && plan &&
        plan->budget.allowedEndpoints.contains(SyncEndpoint::bulkSongs)) {
        songIndexCompleted = co_await runSongIndexFastPath(h);
    }
    // songIndexCompleted can be true only if the plan was present, so plan needs no check of its
    // own here. A full repair skips this step and requests the remaining albums.
    if (h.candidate && songIndexCompleted && !h.progress->pendingIds().isEmpty() &&
        plan->kind != LibrarySyncPlanKind::fullRepair) {
        const QStringList carried = co_await engine.database().librarySyncCandidateDao()
                                        .applyHydratedAlbumSongs(h.serverId, h.generation, true);
        if (!carried.isEmpty()) {
            metrics.countWriteBatch();
            // Comes before publishProgress so that the state published there already includes this
            // count.
            h.progress->addCarriedForward(carried.size());
            for (const QString& id : carried) {
                h.pendingOrder.removeOne(id);
            }
            h.progress->publishProgress(carried);
        }
    }

    while (!h.progress->pendingIds().isEmpty()) {
        if (engine.cancelRequested()) {
            throw SyncCancelledException();
        }
        SyncRequestScope* scope = metrics.handles.requestScope;
        // The scope can lower the limit but not raise it: an entityBatchSize of 20 gives 20, and
        // 100 gives 48.
        const int limit = scope ? std::min(kMaxBatch, scope->entityBatchSize()) : kMaxBatch;
        // Priority ids come first, then the stored order. With priority c and pending a, b, c the
        // list is c, a, b, c.
        QStringList preference;
        for (const QString& id : h.progress->priorityIds()) {
            if (h.progress->pendingIds().contains(id)) {
                preference.append(id);
            }
        }
        for (const QString& id : h.pendingOrder) {
            if (h.progress->pendingIds().contains(id)) {
                preference.append(id);
            }
        }
        QStringList batch = co_await nextHydrationBatch(h, limit, preference);
        // Only albums still pending in this run: the store may offer one
        // that was given up, which would be fetched again and again.
        batch.removeIf([&h](const QString& id) { return !h.progress->pendingIds().contains(id); });
        // Ids can still be pending when the store no longer offers them; leaving here prevents an
        // endless loop.
        if (batch.isEmpty()) {
            break;
        }
        FetchedBatch fetched = co_await fetchAlbumDetails(h, batch);
        co_await processAlbumBatch(h, std::move(fetched));
        co_await yieldToLoop();
    }

    std::optional<qint64> generation;
    std::optional<qint64> candidateServer;
    if (h.candidate) {
        generation = h.generation;
        candidateServer = h.serverId;
    }
    // Read again from storage without the filters used above, so albums given up, excluded or
    // outside the restriction can still count in the final verdict.
    QStringList stillPending = co_await pendingAlbumIds(h);
    state = co_await refreshHydrationState(engine, h.progress->state(), stillPending, metrics, generation,
                                           candidateServer);
    // When only incomplete details remain, the freshness returned by refreshHydrationState is
    // kept.
    if (state.pendingHydrationCount.value_or(0) > 0 && !state.onlyIncompleteAlbumDetails) {
        metrics.skippedReason = QStringLiteral("albumHydrationPending");
        state.freshness = LibrarySyncFreshness::verificationPending;
    }
    co_return endState(state, metrics);
}

LibrarySyncPhases::CatalogBody albumHydrationPass()
{
    return [](DatabaseLibrarySyncEngine& engine, CatalogPassContext& context) {
        return runHydrationPass(engine, context);
    };
}

} // namespace tarlo
