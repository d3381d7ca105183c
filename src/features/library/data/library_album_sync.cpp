// The single-album run and the song identity step that follows every write
// of server songs.

#include "features/library/data/database_library_sync_engine.h"

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "database/daos/library_dao.h"
#include "database/daos/song_identity_dao.h"
#include "features/library/domain/catalog_diff.h"
#include "features/server/data/server_config_repository.h"
#include "utils/catalog_source.h"

#include <QFileInfo>

namespace tarlo {

// Drops blank paths and repeats before deleting, comparing trimmed text: {"a.mp3", " a.mp3 ", ""}
// leads to one deletion. In the album run it is called after the transaction has returned, because
// a deleted file cannot be brought back by a rollback.
void deleteDeferredCacheFiles(const QStringList& paths)
{
    QSet<QString> seen;
    for (const QString& path : paths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed)) {
            continue;
        }
        seen.insert(trimmed);
        deleteLocalFileQuietly(trimmed);
    }
}

namespace {

// 16 × 1024 × 1024 bytes, or 16 MiB. It applies only under a metered policy.
constexpr qint64 kMeteredAlbumDetailBytes = 16777216;

// Reads the id of each change without checking it, so every companion must have its id set. Order
// and duplicates are kept.
QStringList songIdsOf(const QList<SongsTableCompanion>& changes)
{
    QStringList ids;
    ids.reserve(changes.size());
    for (const SongsTableCompanion& change : changes) {
        ids.append(change.id.value());
    }
    return ids;
}

// What the single-album run writes in its one transaction.
struct AlbumWrite {
    // The engine and the metrics are held by reference, so this struct must not outlive the run
    // that builds it.
    DatabaseLibrarySyncEngine& engine;
    SyncRunMetrics& metrics;
    QString albumId;
    std::optional<qint64> serverId;
    QDateTime snapshotStartedAt;
    // True when the stored row or the answer marks the album as external. storedExternal covers
    // the stored row alone, so it implies this flag, but not the other way round.
    bool external;
    bool storedExternal;
    // Songs the server marked external inside an otherwise regular album. Stays empty when the
    // album itself is external.
    QList<Song> keptAside;
    std::optional<ArtistsTableCompanion> artistChange;
    QList<AlbumsTableCompanion> albumChanges;
    QList<SongsTableCompanion> songChanges;
    QStringList writtenIds;
    // Ids whose rows were provisional before this write. They have to be collected beforehand,
    // since the write may change that flag.
    QSet<QString> previouslyProvisional;
    std::shared_ptr<QStringList> deferredFiles;
    // Shared with the failure handler of syncAlbum, so a step named inside the transaction is
    // still known after it throws.
    std::shared_ptr<QString> phase;
};

// Writes the songs kept aside first, then a new artist, then the album and its songs, so the
// artist row exists before the rows that name it. The work is taken by reference across every
// await, so the caller has to keep it alive until the transaction ends.
QCoro::Task<void> writeAlbum(AlbumWrite& work, DatabaseTransaction& tx)
{
    LibraryDao writer(work.engine.database(), tx);
    // Braced lists inside co_await break g++ 12's coroutines: named lists.
    const QStringList albumIds{work.albumId};
    const QList<Album> noAlbums;
    QList<ArtistsTableCompanion> artists;
    if (work.artistChange) {
        artists.append(*work.artistChange);
    }
    // The parents come first because toSongCompanions needs the set returned here to build the
    // rows.
    if (!work.keptAside.isEmpty()) {
        // They stay attached to their own albums.
        const QSet<QString> parents = co_await work.engine.ensureReferencedParents(work.snapshotStartedAt,
                                                                                  work.keptAside, noAlbums, work.metrics, &tx);
        co_await writer.upsertSongs(toSongCompanions(work.keptAside, parents), false, work.snapshotStartedAt);
    }
    if (work.artistChange) {
        if (work.external) {
            co_await writer.upsertArtists(artists);
        } else {
            co_await writer.upsertArtistCompanions(artists);
        }
    }
    // An external album is only upserted: it returns before replaceAlbumSongs and before the
    // identity step, which are for regular albums.
    if (work.external) {
        if (work.storedExternal) {
            co_await writer.markExternal(albumIds, QStringList(), work.serverId, QStringList());
        }
        co_await writer.upsertAlbums(work.albumChanges, false, work.snapshotStartedAt);
        co_await writer.upsertSongs(work.songChanges, false, work.snapshotStartedAt);
        co_await writer.markAlbumsHydrated(albumIds);
        co_return;
    }
    QMap<QString, QList<SongsTableCompanion>> byAlbum;
    // The album gets an entry even when it has no song changes, so replaceAlbumSongs is always
    // told which album it is about.
    byAlbum.insert(work.albumId, work.songChanges);
    co_await writer.replaceAlbumSongs(byAlbum, work.serverId, work.snapshotStartedAt, work.albumChanges,
                                      work.deferredFiles.get());
    *work.phase = QStringLiteral("reconcileSongIdentity");
    // Uses the same transaction as the songs, so identity changes and song rows are committed or
    // rolled back together. The file paths join the list the caller deletes from later.
    co_await work.engine.reconcileSongIdentities(work.writtenIds, work.metrics, work.previouslyProvisional, &tx,
                                                 work.deferredFiles.get());
}

} // namespace

// An empty result means that no limit is passed to the request. The policy is asked for on each
// call, so a change of network counts from the next album on.
std::optional<qint64> DatabaseLibrarySyncEngine::albumDetailByteLimit() const
{
    const SyncNetworkPolicy policy = options_.readPolicy
                                         ? options_.readPolicy()
                                         : SyncNetworkPolicy::resolve(false, std::nullopt, currentNetworkType());
    if (policy.metered) {
        return kMeteredAlbumDetailBytes;
    }
    return std::nullopt;
}

// Loads the written rows, passes them to the run's identity session and adds what changed to the
// metrics. The arguments are copies, apart from the metrics and the two pointers, which must stay
// valid until the task is done.
QCoro::Task<void> DatabaseLibrarySyncEngine::reconcileSongIdentities(QStringList songIds, SyncRunMetrics& metrics,
                                                                     QSet<QString> previouslyProvisional,
                                                                     DatabaseTransaction* transaction,
                                                                     QStringList* deferredFiles)
{
    const QSet<QString> ids(songIds.cbegin(), songIds.cend());
    if (ids.isEmpty()) {
        co_return;
    }
    std::optional<LibraryDao> library;
    std::optional<SongIdentityDao> identities;
    // Inside a transaction both DAOs must join it, so that they see the song rows written just
    // before and not yet committed.
    if (transaction) {
        library.emplace(database_, *transaction);
        identities.emplace(database_, *transaction);
    } else {
        library.emplace(database_, metrics.handles.writeScope);
        identities.emplace(database_);
    }
    const QList<SongsTableData> rows = co_await library->getSongsByIds(QStringList(ids.cbegin(), ids.cend()));

    // Counts the distinct written ids that were provisional before. With ids {a, b, c} and
    // previously provisional {b, x} this gives 1. It is added to the metrics even when there is no
    // session.
    qint64 kept = 0;
    for (const QString& id : ids) {
        if (previouslyProvisional.contains(id)) {
            kept += 1;
        }
    }
    // The session is opened at most once and kept in the metrics, so later writes of the same run
    // continue with it and its summary keeps growing.
    if (!metrics.songIdentitySession && options_.openSongIdentitySession) {
        // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
        SongIdentitySessionCallbacks callbacks{options_.onBeforeSongIdentityRemap, options_.readActiveSongId};
        metrics.songIdentitySession = co_await options_.openSongIdentitySession(*identities, std::move(callbacks));
    }
    const std::shared_ptr<SongIdentityReconciliationSession> session = metrics.songIdentitySession;
    if (!session) {
        metrics.canonicalizedSongCount += kept;
        co_return;
    }
    // The summary covers the whole session, so only the difference may be added to the metrics. If
    // the canonicalized count goes from 5 to 7 and kept is 1, the metrics grow by 3.
    const SongIdentityReconciliationSummary before = session->summary();
    co_await session->observeServerSongs(rows);
    co_await session->settleClaims(*identities);
    // Files wait for the commit; without a list they stay queued in the
    // session for the run's next write.
    if (deferredFiles) {
        deferredFiles->append(session->takeDeferredFileDeletions());
    } else if (!transaction) {
        deleteDeferredCacheFiles(session->takeDeferredFileDeletions());
    }
    const SongIdentityReconciliationSummary after = session->summary();
    metrics.canonicalizedSongCount += (after.canonicalizedCount - before.canonicalizedCount) + kept;
    metrics.ambiguousMatchCount += after.ambiguousCount - before.ambiguousCount;
    // These are session totals, not the share of this call, so a later call that finds nothing new
    // can log the same numbers again.
    if (!after.aliases.isEmpty() || after.ambiguousCount > 0 || after.retainedProvisionalCount > 0) {
        AppLogger::info(QStringLiteral("Song identity reconciliation: canonicalized=%1 ambiguous=%2 "
                                       "retainedProvisional=%3.")
                            .arg(after.aliases.size())
                            .arg(after.ambiguousCount)
                            .arg(after.retainedProvisionalCount));
    }
}

// A missing or blank target id gives a default state without starting a run or sending a request.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::syncAlbumTarget(const SyncExecutionPlan& plan,
                                                                         SyncProgressCallback onProgress,
                                                                         SyncRunHandles handles)
{
    const QString id = plan.request.target.id.value_or(QString()).trimmed();
    if (id.isEmpty()) {
        co_return LibrarySyncState{};
    }
    co_return co_await syncAlbum(id, true, std::move(onProgress), std::move(handles));
}

// Builds the body and the failure handler and hands both to runTracked. The body asks the server
// for the album, checks the answer, prepares all rows and only then opens the one transaction that
// writes them.
QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::syncAlbum(QString albumId, bool beginRun,
                                                                   SyncProgressCallback onProgress,
                                                                   SyncRunHandles handles)
{
    LibrarySyncState initial = targetedRunStart(LibrarySyncStage::fetchingSongs);
    initial.processed = 0;
    initial.pendingHydrationCount = 1;
    initial.freshness = LibrarySyncFreshness::verificationPending;

    // The step the run is in, recorded as the failing endpoint.
    auto phase = std::make_shared<QString>(QStringLiteral("getAlbum"));

    // A coroutine lambda keeps its captures in the closure, not in its own frame. The body is
    // therefore a local of syncAlbum, which stays alive while runTracked is awaited.
    TrackedBody body = [this, albumId, phase](LibrarySyncState state,
                                              SyncRunMetrics& metrics) -> QCoro::Task<LibrarySyncState> {
        // The album's evidence is cleared now and written again when the
        // details come back incomplete.
        const QStringList requested{albumId};
        const QMap<QString, QString> fingerprints = co_await albumFingerprints(requested);
        const std::optional<QString> fingerprint =
            fingerprints.contains(albumId) ? std::optional<QString>(fingerprints.value(albumId)) : std::nullopt;
        const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();
        QMap<QString, QString> evidence =
            readIncompleteAlbumEvidence(server ? server->capabilitiesJson : std::nullopt);
        // The map stays in memory without this album. If the answer turns out incomplete, the
        // album is put back into the same map, so the entries of other albums survive.
        evidence.remove(albumId);
        co_await writeIncompleteAlbumEvidence(evidence, metrics);

        // The exception is carried out of the handler because C++ forbids co_await inside a catch
        // block, and the evidence has to be written before it goes on.
        std::exception_ptr failure;
        bool leaveEvidence = false;
        try {
            const QDateTime snapshotStartedAt = state.startedAt.value();
            LibraryDao library(database_, metrics.handles.writeScope);
            const std::optional<AlbumsTableData> stored = co_await library.getAlbumById(albumId);
            const bool storedExternal = stored && stored->isExternal;

            SyncRequestScope* scope = metrics.handles.requestScope;
            const std::optional<qint64> limit = albumDetailByteLimit();
            std::function<QCoro::Task<Album>()> fetch = [this, scope, albumId, limit] {
                return api_.getAlbum(scope, albumId, limit);
            };
            const Album received = co_await budgetedRequest<Album>(metrics, QStringLiteral("getAlbum"), fetch);

            const bool external = storedExternal || isExternalCatalogId(received.id, received.isExternal);
            Album checked;
            QList<Song> keptAside;
            // Only songs explicitly marked external are set aside; an unset flag does not count.
            // They are taken from the raw answer, not from the validated album.
            if (!external) {
                checked = validateAlbumSongs(received, albumId);
                for (const Song& song : received.songs) {
                    if (song.isExternal == true) {
                        keptAside.append(song);
                    }
                }
            } else {
                Album marked = received;
                // The stored mark is put on the answer before validation, so the check and all
                // later steps see the album as external even if the server left that out.
                if (storedExternal) {
                    marked.isExternal = true;
                }
                validateAlbumDetail(marked, albumId);
                checked = marked;
            }

            // An answer with neither songs nor a song count does not show that the album is empty.
            // If 12 songs are visible locally, this throws before any album or song row is
            // touched.
            if (checked.songs.isEmpty() && !received.songCount) {
                const qint64 visible = co_await library.countAlbumSongs(albumId);
                if (visible > 0) {
                    throw SubsonicIncompleteResponseException(
                        QStringLiteral("Album details were incomplete; existing tracks were preserved."), false);
                }
            }

            QSet<QString> knownArtistIds = co_await library.getAllArtistIds();
            std::optional<ArtistsTableCompanion> artistChange;
            const QString artistId = checked.artistId.value_or(QString()).trimmed();
            // Only an artist without a row is created here; a known one is left as it is. The new
            // id joins the known ids so that the song companions built next can refer to it.
            if (!artistId.isEmpty() && !knownArtistIds.contains(artistId)) {
                ArtistsTableCompanion artist;
                artist.id = artistId;
                const QString name = checked.artist.value_or(QString()).trimmed();
                artist.name = name.isEmpty() ? QStringLiteral("Unknown Artist") : name;
                artist.isExternal = external;
                artistChange = artist;
                knownArtistIds.insert(artistId);
            }

            QList<SongsTableCompanion> songChanges =
                toSongCompanions(checked.songs, knownArtistIds,
                                 {.defaultAlbumId = albumId, .inheritExternalWhenMissing = external});
            // Both flags are forced, so a plain answer cannot turn the songs of a stored external
            // album into regular ones.
            if (storedExternal) {
                for (SongsTableCompanion& change : songChanges) {
                    change.isProvisional = true;
                    change.isExternal = true;
                }
            }
            const QStringList writtenIds = songIdsOf(songChanges);
            QSet<QString> previouslyProvisional;
            // This has to be read before the transaction, because afterwards the rows would show
            // what this run wrote.
            for (const SongsTableData& row : co_await library.getSongsByIds(writtenIds)) {
                if (row.isProvisional) {
                    previouslyProvisional.insert(row.id);
                }
            }

            QList<AlbumsTableCompanion> albumChanges =
                toAlbumCompanions({checked}, {albumId}, {.inheritExternalWhenMissing = external});
            if (storedExternal) {
                for (AlbumsTableCompanion& change : albumChanges) {
                    // The stored artist of an external album wins over what
                    // the server fills in.
                    if (!stored->artistId.value_or(QString()).isEmpty()) {
                        change.artistId = stored->artistId;
                    }
                    if (!stored->artistName.value_or(QString()).isEmpty()) {
                        change.artistName = stored->artistName;
                    }
                    if (!stored->artists.isEmpty()) {
                        change.artists = stored->artists;
                    }
                    change.isProvisional = true;
                    change.isExternal = true;
                }
            }

            *phase = QStringLiteral("writeAlbum");
            auto deferredFiles = std::make_shared<QStringList>();
            const std::optional<qint64> serverId = server ? server->id : std::nullopt;
            // The values are matched to the fields of AlbumWrite by position. external and
            // storedExternal are neighbours of the same type, so swapping them would compile
            // without a warning.
            AlbumWrite work{*this,      metrics,     albumId,       serverId,      snapshotStartedAt,
                            external,   storedExternal, keptAside,  artistChange,  albumChanges,
                            songChanges, writtenIds, previouslyProvisional, deferredFiles, phase};
            // A coroutine lambda inside this one trips g++ 12: a named function.
            std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
                return writeAlbum(work, tx);
            };
            // The callback refers to the local work, which is valid because the transaction is
            // awaited right here.
            co_await database_.transaction(write, metrics.handles.writeScope);
            // Reached only when the transaction did not throw. After a failure the files stay, as
            // do the rows that were rolled back.
            deleteDeferredCacheFiles(*deferredFiles);
            metrics.countWriteBatch();
            co_return state.copyWith({.processed = 1, .pendingHydrationCount = 0});
        } catch (const SubsonicIncompleteResponseException& incomplete) {
            // Only incomplete answers are caught. Other exceptions leave the body directly, and
            // the evidence removed at the start stays removed.
            failure = std::current_exception();
            // Evidence needs a fingerprint to be stored under the album, and an answer judged
            // invalid leaves none.
            leaveEvidence = !incomplete.invalidResponse() && fingerprint.has_value();
        }
        if (leaveEvidence) {
            evidence.insert(albumId, *fingerprint);
            co_await writeIncompleteAlbumEvidence(evidence, metrics);
        }
        // Reached only after the handler above, since success has already returned. runTracked
        // must still see the run fail.
        std::rethrow_exception(failure);
    };

    TrackedRunOptions options;
    options.beginRun = beginRun;
    options.pendingOnIncomplete = true;
    options.onFailure = [this, albumId, phase](LibrarySyncState state, SyncRunMetrics& metrics,
                                               std::exception_ptr error) -> QCoro::Task<void> {
        // The phase is read at the time of failure, so the record names the step that was running,
        // not the one the run began with.
        metrics.recordFailure(*phase, albumId, error, syncEnumName(state.stage));
        co_await persistFailureDiagnostics(metrics, false);
    };
    co_return co_await runTracked(initial, std::move(onProgress), body, options, std::move(handles));
}

} // namespace tarlo
