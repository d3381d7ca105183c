// The catalogue snapshot path of a catalogue run: the server's catalogue
// staged as a numbered candidate generation (artists, album pages, newest
// ranks, songs), its deletions checked, then handed to the scan gate.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/rules/library_sync_state_rules.h"
#include "features/library/data/album_hydration.h"
#include "features/library/data/library_indexes_cursor.h"
#include "utils/catalog_source.h"

namespace tarlo {

namespace {

// A stored candidate can be continued only while its start lies less than this far back: after 23
// hours and 59 minutes it resumes, after exactly 24 hours it does not. A matching deletion
// confirmation lifts the limit in scanCatalogCandidate.
constexpr qint64 kResumableSeconds = 24 * 3600;
// Rows per read when the song deletions are gathered. Reading ends on an empty page, so 1000 songs
// take three reads: 500, 500 and none.
constexpr int kSongDeletionPage = 500;

// Every known status resumes; a status this build does not know does not.
bool isResumableStatus(const std::optional<StoredName<SyncCandidateStatus>>& status)
{
    return status && status->value();
}

// The word of a status as the published sync state carries it.
QString statusWord(SyncCandidateStatus status)
{
    return storedWordOf(status);
}

// Runs one server call through the engine's request budget. The label and the call are taken by
// value so that the coroutine frame owns them across suspensions; engine and metrics are
// references and must outlive the task.
template <typename T>
QCoro::Task<T> request(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, QString label,
                       std::function<QCoro::Task<T>()> call)
{
    co_return co_await engine.budgetedRequest<T>(metrics, label, call);
}

// Tries getArtists, then getIndexes, and finally gives an empty list. Only a failure that
// isAlbumListUnavailable accepts moves on to the next step; anything else is rethrown and ends the
// scan. The empty list is a signal, not an error: hydrateCollectedCandidate then derives the
// artists from the staged albums.
QCoro::Task<QList<Artist>> fetchCatalogArtists(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics)
{
    SyncRequestScope* scope = metrics.handles.requestScope;
    // C++ does not allow co_await inside a catch block, so the exception is parked here and judged
    // after the block, where the second request can be awaited.
    std::exception_ptr failure;
    try {
        std::function<QCoro::Task<QList<Artist>>()> call = [&engine, scope] { return engine.api().getArtists(scope); };
        co_return co_await request<QList<Artist>>(engine, metrics, QStringLiteral("getArtists"), call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isAlbumListUnavailable(failure)) {
        std::rethrow_exception(failure);
    }
    failure = nullptr;
    try {
        std::function<QCoro::Task<Indexes>()> call = [&engine, scope] { return engine.api().getIndexes(scope); };
        const Indexes indexes = co_await request<Indexes>(engine, metrics, QStringLiteral("getIndexes"), call);
        QList<Artist> artists;
        // An artist can appear under more than one index entry. The first occurrence is kept and
        // the order of the indexes is preserved.
        QSet<QString> seen;
        for (const IndexesIndex& index : indexes.indexes) {
            for (const Artist& artist : index.artists) {
                if (!seen.contains(artist.id)) {
                    seen.insert(artist.id);
                    artists.append(artist);
                }
            }
        }
        co_return artists;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isAlbumListUnavailable(failure)) {
        std::rethrow_exception(failure);
    }
    AppLogger::info(QStringLiteral("Artist-list endpoints unavailable; deriving artists from album pages."));
    co_return QList<Artist>{};
}

QCoro::Task<Artist> fetchArtistAlbums(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, QString id)
{
    SyncRequestScope* scope = metrics.handles.requestScope;
    // The id is captured by copy, and the function object lives in this frame until the request
    // has been awaited.
    std::function<QCoro::Task<Artist>()> call = [&engine, scope, id] {
        return engine.api().getArtist(scope, id, std::nullopt);
    };
    co_return co_await request<Artist>(engine, metrics, QStringLiteral("getArtist"), call);
}

// State shared by the workers of one mapWithConcurrency call. No lock guards next or failure, so
// the workers must all run on one thread, where they can interleave only at a co_await.
template <typename T, typename R>
struct ConcurrentMap {
    QList<T> items;
    std::function<QCoro::Task<R>(T)> action;
    // Sized to items before the first worker starts and never resized, so a worker can write its
    // slot by index whatever order the actions finish in.
    QList<std::optional<R>> results;
    qsizetype next = 0;
    std::exception_ptr failure;
};

// One worker: it takes the next free index, awaits the action, stores the result and repeats. With
// two workers and three items, they start items 0 and 1, and whichever finishes first takes item
// 2. The map is held by reference and has to outlive the worker.
template <typename T, typename R>
QCoro::Task<void> concurrentMapWorker(ConcurrentMap<T, R>& map)
{
    while (!map.failure && map.next < map.items.size()) {
        // The index is claimed before the await. Were next raised afterwards, another worker could
        // take the same item while this one is suspended.
        const qsizetype index = map.next++;
        std::exception_ptr error;
        try {
            map.results[index] = co_await map.action(map.items[index]);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // Actions already under way when one fails may fail as well; only the first error is
            // kept.
            if (!map.failure) {
                map.failure = error;
            }
            co_return;
        }
    }
}

// The results of action over items, in input order, with at most
// `concurrency` actions awaited at a time. The first failure stops the
// workers from taking more items and is rethrown once all have stopped.
template <typename T, typename R>
QCoro::Task<QList<R>> mapWithConcurrency(QList<T> items, int concurrency, std::function<QCoro::Task<R>(T)> action)
{
    if (items.isEmpty()) {
        co_return QList<R>{};
    }
    ConcurrentMap<T, R> map{items, std::move(action), QList<std::optional<R>>(items.size()), 0, nullptr};
    std::vector<QCoro::Task<void>> workers;
    // A concurrency of zero or less would start no worker and leave the results empty, so at least
    // one runs. Workers beyond the number of items find nothing to take and end at once.
    const int width = std::max(concurrency, 1);
    for (int i = 0; i < width; ++i) {
        // A QCoro task starts running as it is created, so the workers are under way before the
        // loop below awaits the first of them.
        workers.push_back(concurrentMapWorker(map));
    }
    // Every worker is awaited before a failure is rethrown, because each holds a reference to map
    // in this frame. Workers store their errors instead of throwing them, so this loop is not left
    // halfway.
    for (QCoro::Task<void>& worker : workers) {
        co_await std::move(worker);
    }
    if (map.failure) {
        std::rethrow_exception(map.failure);
    }
    QList<R> results;
    results.reserve(items.size());
    for (std::optional<R>& result : map.results) {
        // With no failure recorded, each index was claimed and its result stored, so the optional
        // holds a value here.
        results.append(std::move(*result));
    }
    co_return results;
}

// The non-full hydration widths all start at 2 or below, so the clamp to
// 2..4 leaves 2.
constexpr int kArtistDetailConcurrency = 2;

QStringList idsOf(const QList<Album>& albums)
{
    QStringList ids;
    for (const Album& album : albums) {
        ids.append(album.id);
    }
    return ids;
}

// The scan's publishing: a copy with the changes, the run's figures copied
// in, made the current state.
struct ScanPublisher {
    CatalogPassContext& context;

    // Replaces context.state, so later steps build on what was published last. With withProgress
    // false the state is updated but the progress callback is not called.
    LibrarySyncState publish(const LibrarySyncStateUpdate& update, bool withProgress = true)
    {
        context.state = withMetrics(context.state.copyWith(update), context.metrics);
        if (withProgress && context.onProgress) {
            context.onProgress(context.state);
        }
        return context.state;
    }
};

// The candidate's albums: the alphabetical pages, or the artists' albums
// where the server has no album list. Gives the staged ids.
QCoro::Task<QSet<QString>> collectCandidateAlbums(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context,
                                                  ScanPublisher& out, const QList<Artist>& keptArtists,
                                                  qint64 generation, qint64 serverId,
                                                  std::function<void(bool)> onSideBySide)
{
    SyncRunMetrics& metrics = context.metrics;
    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    out.publish({.stage = LibrarySyncStage::fetchingAlbums, .clearProcessed = true, .clearTotal = true});
    const qint64 pageEstimate = engine.options().albumPageSize;
    // While more pages follow, the total is only a guess of one further page: with a page size of
    // 500 and 1000 albums found, it shows 1500. The last page sets the total to the number found.
    CatalogPageCallback onPage = [&out, pageEstimate](qint64 discovered, bool hasMore) {
        out.publish({.processed = discovered, .total = hasMore ? discovered + pageEstimate : discovered});
    };
    // The sum of what the artists claim to have, where an artist without a count adds nothing. It
    // goes to the page collection and serves as the check on an empty result below.
    qint64 reportedAlbums = 0;
    for (const Artist& artist : keptArtists) {
        reportedAlbums += artist.albumCount.value_or(0);
    }
    QSet<QString> candidateAlbumIds;
    std::exception_ptr pageFailure;
    try {
        candidateAlbumIds =
            co_await collectCatalogAlbumPages(engine, generation, metrics, onPage, serverId, reportedAlbums,
                                              std::move(onSideBySide));
    } catch (...) {
        pageFailure = std::current_exception();
    }
    // Only a server without an album list falls through to one request per artist. Any other
    // failure leaves here, so a broken page run is not mistaken for a missing endpoint.
    if (pageFailure) {
        if (!isAlbumListUnavailable(pageFailure)) {
            std::rethrow_exception(pageFailure);
        }
        // From here the progress counts artists, not albums, so both figures are set anew.
        out.publish({.processed = 0, .total = static_cast<qint64>(keptArtists.size())});
        // Shared so that copies of the function object below count on the same number.
        auto done = std::make_shared<qint64>(0);
        // This lambda is itself a coroutine and reads its captures from the closure object after
        // it resumes. mapWithConcurrency keeps that object in its map until all workers have
        // ended, which is what keeps the captures valid.
        std::function<QCoro::Task<Artist>(Artist)> fetch = [&engine, &metrics, &out, done](Artist artist) -> QCoro::Task<Artist> {
            const Artist fetched = co_await fetchArtistAlbums(engine, metrics, artist.id);
            *done += 1;
            out.publish({.processed = *done});
            co_return fetched;
        };
        const QList<Artist> fetchedArtists =
            co_await mapWithConcurrency<Artist, Artist>(keptArtists, kArtistDetailConcurrency, fetch);
        QList<Album> albums;
        for (const Artist& fetched : fetchedArtists) {
            for (const Album& album : fetched.albums) {
                if (!isExternalCatalogId(album.id, album.isExternal)) {
                    albums.append(album);
                }
            }
        }
        // The same album can be listed under several artists, so duplicates are dropped before the
        // ids are taken and the rows staged.
        albums = uniqueAlbumsById(albums);
        const QStringList ids = idsOf(albums);
        candidateAlbumIds = QSet<QString>(ids.cbegin(), ids.cend());
        AlbumChangeSetOptions options;
        options.catalogGeneration = generation;
        co_await candidates.stageCandidateAlbums(serverId, generation,
                                                 toAlbumCompanions(albums, candidateAlbumIds, options),
                                                 metrics.handles.writeScope);
        metrics.countWriteBatch();
    }
    // Artists claiming 3 and 4 albums with none collected make this throw. Without the check,
    // every local album would be missing from the candidate and land in the deletion set. Where
    // the artists report no albums, an empty result passes.
    if (reportedAlbums > 0 && candidateAlbumIds.isEmpty()) {
        throw CatalogCandidateException(
            QStringLiteral("Catalog candidate collected no albums even though artists reported %1 albums.")
                .arg(reportedAlbums));
    }
    co_return candidateAlbumIds;
}

// The song search pages sorted into the generation's pending albums.
QCoro::Task<void> hydrateCandidateFromSongIndex(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                                qint64 serverId, qint64 generation, bool serverSideBySide,
                                                AlbumHydrationProgress& progress, QString query)
{
    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    const QStringList pending(progress.pendingIds().cbegin(), progress.pendingIds().cend());
    const QHash<QString, std::optional<qint64>> expected =
        co_await candidates.getCandidateAlbumSongCounts(pending, serverId, generation);
    // Read at hydration time, after hydrateCollectedCandidate has staged any derived artists, so
    // those are among the known ids too.
    const QSet<QString> known = co_await candidates.getCandidateArtistIds(serverId, generation);
    co_await hydrateFromSongIndex(engine, serverId, generation, expected, metrics, progress, query, known,
                                  serverSideBySide);
}

// The songs of the generation's albums through album hydration: the song
// index first where the run may use it, then one album detail per album
// still pending.
QCoro::Task<LibrarySyncState> hydrateCandidateGeneration(DatabaseLibrarySyncEngine& engine,
                                                         CatalogPassContext& context, qint64 serverId,
                                                         qint64 generation, qint64 pendingCount,
                                                         bool serverSideBySide)
{
    SyncRunMetrics& metrics = context.metrics;
    // The general request is pointed at the staged rows by setting the server and the generation.
    // Both must be set before it is handed to hydrateAlbums.
    AlbumHydrationRequest request = albumHydrationRequestFor(context);
    request.candidateServerId = serverId;
    request.catalogGeneration = generation;
    SongIndexFastPath fastPath;
    // The callbacks hold engine and metrics by reference and the numbers by copy. They are used
    // while this coroutine awaits hydrateAlbums. pendingCount is the count from before hydration
    // and does not fall as albums are completed.
    fastPath.chooseQuery = [&engine, &metrics, pendingCount](std::optional<QString> remembered) {
        return chooseBulkSongQuery(engine, metrics, pendingCount, std::move(remembered));
    };
    fastPath.hydrate = [&engine, &metrics, serverId, generation, serverSideBySide](AlbumHydrationProgress& progress,
                                                                                  QString query) {
        return hydrateCandidateFromSongIndex(engine, metrics, serverId, generation, serverSideBySide, progress,
                                             std::move(query));
    };
    request.songIndexFastPath = std::move(fastPath);
    co_return co_await hydrateAlbums(engine, metrics, std::move(request));
}

// What the scan knows once its albums are staged and their songs
// collected.
struct CollectedCandidate {
    // Filled by hydrateCollectedCandidate and read by the scan afterwards. The ids include artists
    // derived from albums, which keeps those artists out of the deletion set.
    QStringList candidateArtistIds;
    // The local library as it stood before promotion. Besides giving the deletions, the sizes of
    // both lists are what the deletion check measures them against.
    QList<ArtistsTableData> localArtists;
    QList<AlbumsTableData> localAlbums;
    // Artist and album ids are entered while collecting; song ids follow in the scan, once
    // hydration is over.
    CatalogDeletions deletions;
};

// Artists derived from the albums where the server listed none, the
// deletion sets, then the songs of the candidate's albums.
QCoro::Task<void> hydrateCollectedCandidate(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context,
                                            ScanPublisher& out,
                                            const QList<Artist>& keptArtists, const QSet<QString>& candidateAlbumIds,
                                            qint64 generation, qint64 serverId, bool serverSideBySide,
                                            CollectedCandidate& collected)
{
    SyncRunMetrics& metrics = context.metrics;
    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    QStringList& candidateArtistIds = collected.candidateArtistIds;
    for (const Artist& artist : keptArtists) {
        candidateArtistIds.append(artist.id);
    }
    // Applies when no artist was kept, whether the server listed none or all were external. With
    // no albums either there is nothing to derive from.
    if (keptArtists.isEmpty() && !candidateAlbumIds.isEmpty()) {
        QList<Artist> derived;
        QSet<QString> seen;
        for (const auto& album : co_await candidates.getCandidateAlbums(serverId, generation)) {
            const QString id = album.artistId.value_or(QString()).trimmed();
            const QString name = album.artistName.value_or(QString()).trimmed();
            // An artist needs both an id and a name after trimming. Where two albums give the same
            // id with different names, the name on the first album read is used.
            if (id.isEmpty() || name.isEmpty() || seen.contains(id)) {
                continue;
            }
            seen.insert(id);
            Artist artist;
            artist.id = id;
            artist.name = name;
            derived.append(artist);
            candidateArtistIds.append(id);
        }
        if (!derived.isEmpty()) {
            // Has to come before hydration, since the song index path reads the generation's
            // artist ids from the database.
            co_await candidates.stageCandidateArtists(serverId, generation, toArtistCompanions(derived, generation),
                                                      metrics.handles.writeScope);
            metrics.countWriteBatch();
        }
    }

    // Metadata, hydration and validation.
    out.publish({.stage = LibrarySyncStage::persistingMetadata});
    LibraryDao& library = engine.database().libraryDao();
    collected.localArtists = co_await library.getAllArtists();
    collected.localAlbums = co_await library.getCatalogAlbums();
    // Built after the derivation above. With only the server's empty list, every local artist
    // would count as deleted.
    const QSet<QString> artistSet(candidateArtistIds.cbegin(), candidateArtistIds.cend());
    CatalogDeletions& deletions = collected.deletions;
    for (const ArtistsTableData& artist : collected.localArtists) {
        if (!artistSet.contains(artist.id)) {
            deletions.artistIds.append(artist.id);
        }
    }
    // With local albums a, b and c and candidate albums a, c and d, only b is recorded. The new
    // album d needs no entry here.
    for (const AlbumsTableData& album : collected.localAlbums) {
        if (!candidateAlbumIds.contains(album.id)) {
            deletions.albumIds.append(album.id);
        }
    }
    const qint64 pendingBefore = co_await candidates.countUnhydratedCandidateAlbums(serverId, generation);
    // Put into the state before hydration, whose request is built from the same context, but
    // without a progress call.
    out.publish({.metadataReady = true, .hydratedAlbums = 0, .pendingHydrationCount = pendingBefore}, false);

    // Hydration returns a whole new state, which replaces the current one. The scan later takes
    // the pending count and the carried-forward count from it.
    context.state = co_await hydrateCandidateGeneration(engine, context, serverId, generation, pendingBefore,
                                                        serverSideBySide);
}

// The walk of the newest list, run beside the collection of albums and
// songs; what it ends with is kept for the scan to await.
struct NewestWalkSlot {
    // Lives in the frame of the scan and is written by runNewestWalk through a reference, so the
    // scan must not return while a walk is still running. done is set on success and on failure
    // alike, so success is done without a failure.
    NewestAlbumWalk walk;
    std::exception_ptr failure;
    bool done = false;
};

// Keeps an exception in the slot instead of throwing it. The scan can then look at the outcome
// without awaiting the task, and decides itself which failure to pass on.
QCoro::Task<void> runNewestWalk(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, qint64 generation,
                                qint64 serverId, std::shared_ptr<const bool> stop, NewestWalkSlot& slot,
                                int pagesInFlight, qint64 reportedAlbumCount)
{
    try {
        slot.walk = co_await walkNewestAlbums(engine, generation, metrics, serverId, std::move(stop), pagesInFlight,
                                              reportedAlbumCount);
    } catch (...) {
        slot.failure = std::current_exception();
    }
    slot.done = true;
}

} // namespace

// Settles first whether a stored candidate can be continued, then stages artists, albums, newest
// ranks and songs under one generation number. After that it gathers the deletions, has them
// checked and promotes the generation. It returns early when a held generation has changed or its
// deletions need confirming, and returns a deferred state when the promotion does not publish.
QCoro::Task<LibrarySyncState> scanCatalogCandidate(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context)
{
    SyncRunMetrics& metrics = context.metrics;
    ScanPublisher out{context};
    if (!context.server.id) {
        throw CatalogCandidateException(QStringLiteral("An active server ID is required for catalog sync."));
    }
    const qint64 serverId = *context.server.id;
    const bool isRepair = context.plan.kind == LibrarySyncPlanKind::fullRepair;
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    // A snapshot from the start of the run. The resume decisions and the deletion check use it
    // although the stored row is changed below, so it must be read before the first write of the
    // new status.
    const LibrarySyncDao::StateRow stored = co_await sync.ensureSyncState(serverId, metrics.handles.writeScope);
    // Read before anything is collected and handed to the promotion unchanged, as the server's
    // scan status at the start of collection.
    const ScanReadResult collectionRead = co_await readScanStatus(engine, metrics, serverId);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const std::optional<QString> storedToken = readSyncMetadataValue(
        context.server.capabilitiesJson, QString::fromLatin1(sync_metadata_keys::kCandidateScanToken));

    const bool held = stored.candidateStatus == SyncCandidateStatus::awaitingDeletionConfirmation;
    std::optional<HeldDeletionConfirmation> confirmation;
    // A confirmation counts only for exactly the candidate that was held: server, generation and
    // fingerprint must all match. One given for generation 7 while 8 is held is ignored, and the
    // run goes on as unconfirmed.
    if (isRepair && held && context.plan.request.confirmation) {
        const HeldDeletionConfirmation& given = *context.plan.request.confirmation;
        if (given.serverId == serverId && stored.candidateGeneration == given.generation &&
            stored.deletionCandidateFingerprint == given.fingerprint) {
            confirmation = given;
        }
    }
    std::optional<qint64> resumable;
    // A candidate needs a number, a known status and a start time. The age limit is waived with a
    // valid confirmation, so a deletion confirmed after three days still finds its generation.
    if (stored.candidateGeneration && isResumableStatus(stored.candidateStatus) && stored.candidateStartedAt &&
        (confirmation || stored.candidateStartedAt->secsTo(now) < kResumableSeconds)) {
        resumable = stored.candidateGeneration;
    }
    if (!held && resumable) {
        // The catalogue counts as moved if the server is scanning now, if it was scanning when the
        // candidate was begun, or if it is idle with another token. Two absent tokens are equal,
        // so they do not count as a move; a token on one side only does. Other read results leave
        // the candidate resumable.
        const bool moved = collectionRead.read == ScanRead::scanning || storedToken == QStringLiteral("scanning") ||
                           (collectionRead.read == ScanRead::idle && collectionRead.token != storedToken);
        if (moved) {
            resumable.reset();
        }
    }
    // Asked only after the token test has passed, as it goes through the stored pages. A held
    // candidate skips both tests, because its rows are collected anew below.
    if (!held && resumable) {
        const bool matches = co_await verifyCatalogPageCheckpoints(engine, serverId, *resumable, metrics);
        if (!matches) {
            resumable.reset();
        }
    }
    // With generation 6 current, a stored candidate 7 is continued, while a stored 6 is not ahead
    // of it and a new candidate 7 is begun.
    const bool resumed = resumable && *resumable > stored.currentGeneration;
    const qint64 generation = resumed ? *resumable : stored.currentGeneration + 1;
    // A resumed candidate keeps its first start time, so the 24 hours do not begin again with each
    // resume.
    const QDateTime startedAt = resumed && stored.candidateStartedAt ? *stored.candidateStartedAt : now;

    // A new candidate can get the number of an abandoned one: with 6 current, both are 7. Clearing
    // the rows, the work and the ranks entry keeps the old attempt from mixing with this one. A
    // held candidate keeps its number but is cleared too, so its deletions are worked out from
    // fresh data.
    if (!resumed || held) {
        co_await candidates.deleteGeneration(serverId, generation, metrics.handles.writeScope);
        co_await sync.deleteWorkRows(serverId, generation, metrics.handles.writeScope);
        const QStringList ranksEntity{QString::number(generation)};
        co_await sync.deleteWork(serverId, LibrarySyncWorkKind::catalogNewestRanks, ranksEntity,
                                 metrics.handles.writeScope);
    }
    // The stored row stays on hold while a held generation is collected again, so a run that stops
    // midway does not lose the hold. A held candidate that is not resumed starts as an ordinary
    // one.
    const bool keepHeld = held && resumed;
    LibrarySyncStateTableCompanion begin;
    begin.serverId = serverId;
    begin.candidateGeneration = std::optional<qint64>(generation);
    begin.candidateStatus =
        keepHeld ? SyncCandidateStatus::awaitingDeletionConfirmation : SyncCandidateStatus::collecting;
    begin.candidateStartedAt = std::optional<QDateTime>(startedAt);
    begin.candidateCarriedForwardCount = 0;
    co_await sync.upsertSyncState(begin, metrics.handles.writeScope);
    metrics.metadataChanged = true;
    // The token is recorded when a collection begins, not when one is resumed, so later runs
    // compare against the status the rows were first collected under. The word "scanning" makes
    // the next run refuse to resume an unheld candidate.
    if (!resumed || held) {
        SyncMetadataUpdates updates;
        if (collectionRead.read == ScanRead::scanning) {
            updates.append({QString::fromLatin1(sync_metadata_keys::kCandidateScanToken), QStringLiteral("scanning")});
        } else if (collectionRead.token) {
            updates.append({QString::fromLatin1(sync_metadata_keys::kCandidateScanToken), *collectionRead.token});
        }
        if (!updates.isEmpty()) {
            co_await engine.mergeSyncMetadata(updates, metrics);
        }
    }
    // The published status is collecting even where the stored row stays on hold.
    out.publish({.stage = LibrarySyncStage::fetchingArtists,
                 .candidateGeneration = generation,
                 .candidateStatus = statusWord(SyncCandidateStatus::collecting),
                 .clearProcessed = true,
                 .clearTotal = true});

    // Artists.
    const QList<Artist> artists = co_await fetchCatalogArtists(engine, metrics);
    // Gets the full list, external artists included, and therefore runs before they are filtered
    // out.
    co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, QList<Album>(), artists, QList<Song>());
    QList<Artist> keptArtists;
    for (const Artist& artist : artists) {
        if (!isExternalCatalogId(artist.id, artist.isExternal)) {
            keptArtists.append(artist);
        }
    }
    co_await candidates.stageCandidateArtists(serverId, generation, toArtistCompanions(keptArtists, generation),
                                              metrics.handles.writeScope);
    metrics.countWriteBatch();

    // Albums, then their songs, and the walk of the newest list, whose
    // requests do not depend on the albums (only the ranks it stores do).
    // On a server that answers requests side by side the walk runs beside
    // the albums and songs with several pages in flight, else on its own
    // after the albums, a page at a time. A failure on either side stops
    // the other before it is passed on.
    auto stopWalk = std::make_shared<bool>(false);
    // The slot, the task and the callback below refer to one another through this frame. That is
    // why the failures from here on are stored, and rethrown only after the walk has been awaited.
    NewestWalkSlot walk;
    std::optional<QCoro::Task<void>> walking;
    bool serverSideBySide = false;
    qint64 reportedAlbums = 0;
    for (const Artist& artist : keptArtists) {
        reportedAlbums += artist.albumCount.value_or(0);
    }
    // Called from within the album collection. Creating the task starts the walk at once, and the
    // test on walking prevents a second walk if the answer is given again.
    std::function<void(bool)> onSideBySide = [&](bool answer) {
        serverSideBySide = answer;
        if (answer && !walking) {
            walking.emplace(runNewestWalk(engine, metrics, generation, serverId, stopWalk, walk,
                                          sideBySidePageWidth(engine), reportedAlbums));
        }
    };
    QSet<QString> candidateAlbumIds;
    CollectedCandidate collected;
    std::exception_ptr failure;
    try {
        candidateAlbumIds =
            co_await collectCandidateAlbums(engine, context, out, keptArtists, generation, serverId, onSideBySide);
    } catch (...) {
        failure = std::current_exception();
    }
    // No walk was started beside the albums, so it runs here to its end with a single page in
    // flight.
    if (!failure && !walking) {
        co_await runNewestWalk(engine, metrics, generation, serverId, stopWalk, walk, 1, reportedAlbums);
    }
    // The ranks are stored as soon as both the walk and the albums are in,
    // so a run that stops during hydration resumes without walking again.
    // A walk still running beside the songs stores them when it is done.
    bool ranksStored = false;
    if (!failure && walk.done && !walk.failure) {
        try {
            co_await storeNewestRanks(engine, std::move(walk.walk), candidateAlbumIds, generation, metrics,
                                      serverId);
            // Storing moves the walk out of the slot, so this flag also keeps the emptied walk
            // from being stored a second time below.
            ranksStored = true;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A walk that failed already ends the run before the songs, as it would
    // have ended it walking alone.
    if (!failure && !(walk.done && walk.failure)) {
        try {
            co_await hydrateCollectedCandidate(engine, context, out, keptArtists, candidateAlbumIds,
                                               generation, serverId, serverSideBySide, collected);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    *stopWalk = static_cast<bool>(failure);
    // Awaited on failure as well, since the task still refers to locals of this frame. The stop
    // flag is set only when something failed; otherwise the walk goes on to its end here.
    if (walking) {
        co_await std::move(*walking);
    }
    // A failure of the albums, ranks or songs takes precedence. The walk's own failure is reported
    // only when the rest succeeded.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (walk.failure) {
        std::rethrow_exception(walk.failure);
    }
    // Reached when the walk was still running as the songs began. The album ids are complete by
    // now, so the ranks can be stored.
    if (!ranksStored) {
        co_await storeNewestRanks(engine, std::move(walk.walk), candidateAlbumIds, generation, metrics, serverId);
    }
    const QList<ArtistsTableData>& localArtists = collected.localArtists;
    const QList<AlbumsTableData>& localAlbums = collected.localAlbums;
    CatalogDeletions& deletions = collected.deletions;
    // -1 marks a state that carries no count, which is different from a count of 0. Only then is
    // the database asked.
    qint64 pending = context.state.pendingHydrationCount.value_or(-1);
    if (pending < 0) {
        pending = co_await candidates.countUnhydratedCandidateAlbums(serverId, generation);
    }
    qint64 carried = context.state.carriedForwardEntityCount;
    // Only albums left without hydration need this step. The entries it returns are added to the
    // count so far: 3 carried before and 2 returned give 5.
    if (pending > 0) {
        const QStringList moved =
            co_await candidates.applyHydratedAlbumSongs(serverId, generation, false, metrics.handles.writeScope);
        carried += moved.size();
    }
    out.publish({.stage = LibrarySyncStage::validatingCandidate,
                 .candidateStatus = QStringLiteral("validating"),
                 .carriedForwardEntityCount = carried});

    // Pages by the last id seen rather than by an offset; the empty start value asks for the first
    // page. The ids must come back in the order the query pages by, or rows would be skipped or
    // repeated.
    QString lastSong;
    while (true) {
        const QList<SongsTableData> page =
            co_await candidates.getSongsWithCandidates(serverId, generation, lastSong, kSongDeletionPage);
        if (page.isEmpty()) {
            break;
        }
        lastSong = page.last().id;
        for (const SongsTableData& song : page) {
            deletions.songIds.append(song.id);
        }
    }

    bool generationChanged = false;
    if (keepHeld) {
        generationChanged = co_await candidateGenerationChanged(engine, generation, serverId, metrics);
    }
    // Ends the run before the deletion check and the promotion. The returned state no longer names
    // a candidate, and the progress callback is not called.
    if (generationChanged) {
        co_return out.publish({.stage = LibrarySyncStage::validatingCandidate,
                               .clearCandidateGeneration = true,
                               .clearCandidateStatus = true},
                              false);
    }
    // Stays empty unless a held generation was resumed with a matching confirmation, so the check
    // below can tell a confirmed count from none.
    std::optional<qint64> confirmedCount;
    if (keepHeld && confirmation) {
        confirmedCount = confirmation->deletionCount;
    }
    const bool allowed = co_await checkDeletionConfirmation(engine, localAlbums.size(), localArtists.size(), startedAt,
                                                            confirmedCount, generation, stored, serverId, deletions,
                                                            metrics);
    if (!allowed) {
        LibrarySyncStateTableCompanion hold;
        hold.serverId = serverId;
        hold.candidateGeneration = std::optional<qint64>(generation);
        hold.candidateStatus = SyncCandidateStatus::awaitingDeletionConfirmation;
        co_await sync.upsertSyncState(hold, metrics.handles.writeScope);
        // Read again because the row from the start of the run may hold an older count and
        // fingerprint. The values published here are what a later confirmation must match. Within
        // this block, now is the state row and hides the timestamp of the same name.
        const LibrarySyncDao::StateRow now = co_await sync.ensureSyncState(serverId, metrics.handles.writeScope);
        co_return out.publish({.stage = LibrarySyncStage::validatingCandidate,
                               .freshness = LibrarySyncFreshness::repairRecommended,
                               .remainingVerificationCount = 1,
                               .candidateStatus = statusWord(SyncCandidateStatus::awaitingDeletionConfirmation),
                               .deletionCandidateCount = now.deletionCandidateCount,
                               .deletionCandidateFingerprint = now.deletionCandidateFingerprint,
                               .clearProcessed = true,
                               .clearTotal = true});
    }

    // Ready and promotion.
    LibrarySyncStateTableCompanion ready;
    // Written before the promotion, so a run interrupted in between leaves a ready candidate,
    // which is a status that can be resumed.
    ready.serverId = serverId;
    ready.candidateStatus = SyncCandidateStatus::ready;
    ready.candidateCarriedForwardCount = carried;
    co_await sync.upsertSyncState(ready, metrics.handles.writeScope);
    out.publish(
        {.stage = LibrarySyncStage::validatingCandidate, .candidateStatus = statusWord(SyncCandidateStatus::ready)});

    // A held candidate ends in one of two ways. If its deletions are still large, they are
    // promoted as a confirmed large deletion; if they have shrunk below that, the hold is cleared
    // instead. A candidate that was not held sets neither flag.
    const bool largeConfirmed = held && isLargeDeletion(localAlbums.size(), localArtists.size(), deletions);
    CandidatePromotion promotion;
    if (held) {
        // The rows of a held candidate were collected anew in this run, while its stored start
        // time may be much older, so the start of this run is passed on.
        promotion.collectionStart = now;
    }
    promotion.clearHeldDeletion = held && !largeConfirmed;
    promotion.isRepair = isRepair;
    promotion.generation = generation;
    // Translates the promotion's stages into published states. It refers to out in this frame,
    // which stays alive while the promotion is awaited.
    promotion.onStage = [&out](LibrarySyncStage stage) {
        if (stage == LibrarySyncStage::applyingCandidate) {
            out.publish({.stage = stage, .candidateStatus = statusWord(SyncCandidateStatus::applying)});
        } else if (stage == LibrarySyncStage::cleaningCandidate) {
            out.publish({.stage = stage, .clearCandidateGeneration = true, .clearCandidateStatus = true});
        } else {
            out.publish({.stage = stage});
        }
    };
    promotion.scanToken = collectionRead.token;
    // A resumed candidate can fall back on the token from when it was begun. For a new candidate
    // the earlier stored token belongs to another collection and is not used.
    if (!promotion.scanToken && resumed) {
        promotion.scanToken = storedToken;
    }
    promotion.collectionRead = collectionRead;
    promotion.serverId = serverId;
    promotion.albumDeletions = deletions.albumIds;
    promotion.artistDeletions = deletions.artistIds;
    promotion.largeDeletion = largeConfirmed;
    promotion.stagedRowsRemoval = context.stagedRowsRemoval;
    const bool published = co_await promoteCatalogCandidate(engine, promotion, metrics);

    if (published) {
        context.state.catalogPublishedThisRun = true;
        LibrarySyncFreshness freshness = LibrarySyncFreshness::current;
        // Albums still pending are noted in the stored metadata as well as in the state, and the
        // cursor is not set. If only incomplete album details are left, the snapshot counts as
        // complete.
        if (context.state.pendingHydrationCount.value_or(0) > 0 && !context.state.onlyIncompleteAlbumDetails) {
            SyncMetadataUpdates updates;
            updates.append({QString::fromLatin1(sync_metadata_keys::kFreshness), QStringLiteral("verificationPending")});
            co_await engine.mergeSyncMetadata(updates, metrics);
            freshness = LibrarySyncFreshness::verificationPending;
        } else {
            // The snapshot is complete: the index it matches becomes the
            // cursor, so the next incremental run asks only for changes.
            co_await establishIndexesCursor(engine, metrics);
        }
        co_return out.publish({.stage = LibrarySyncStage::finalizing,
                               .mode = context.mode,
                               .freshness = freshness,
                               .remainingVerificationCount = 0,
                               .carriedForwardEntityCount = carried,
                               .clearProcessed = true,
                               .clearTotal = true,
                               .clearCandidateGeneration = true,
                               .clearCandidateStatus = true});
    }
    // The promotion did not publish, so the state still shows a candidate. A confirmed large
    // deletion goes back to waiting for confirmation; any other shows as collecting.
    LibrarySyncStateUpdate deferred{
        .stage = LibrarySyncStage::collectingCandidate,
        .freshness = context.plan.scanTriggered ? LibrarySyncFreshness::verificationPending
                                                : LibrarySyncFreshness::repairRecommended,
        .candidateStatus = statusWord(largeConfirmed ? SyncCandidateStatus::awaitingDeletionConfirmation
                                                     : SyncCandidateStatus::collecting)};
    // An ordinary run without a scan trigger or a large deletion gets no failure category and only
    // recommends a repair.
    if (context.plan.scanTriggered || largeConfirmed) {
        deferred.failureCategory = QStringLiteral("scanChanged");
    }
    co_return out.publish(deferred);
}

LibrarySyncPhases::CatalogBody catalogCandidateScanPhase()
{
    // The lambda is a coroutine but captures nothing, so it does not depend on the closure object
    // staying alive. The engine and the context are references and must outlive the returned task.
    return [](DatabaseLibrarySyncEngine& engine, CatalogPassContext& context) -> QCoro::Task<LibrarySyncState> {
        co_return co_await scanCatalogCandidate(engine, context);
    };
}

} // namespace tarlo
