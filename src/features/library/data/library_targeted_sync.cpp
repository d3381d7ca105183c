// The targeted runs of one artist and one playlist, the frame of the
// auxiliary runs and the playlist-headers phase.

#include "features/library/data/database_library_sync_engine.h"

#include "common/ordered_json.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/playlist_dao.h"
#include "features/library/domain/catalog_diff.h"
#include "features/server/data/server_config_repository.h"
#include "utils/catalog_source.h"

#include <QCryptographicHash>

namespace tarlo {

namespace {

constexpr qint64 kPlaylistWorkPriority = 30;
// Twelve hours, 43200 seconds. The recheck concerns only playlists sent without a changed time,
// whose header may look the same after their tracks were edited.
constexpr qint64 kPlaylistRecheckSeconds = 12 * 60 * 60;

// Text needs its own overload because it is converted to a UTF-8 std::string first. As a
// non-template it wins over the template below for an optional QString. An absent value becomes
// null in both, so it stays distinct from an empty text or a zero.
OrderedJson optionalJson(const std::optional<QString>& value)
{
    return value ? OrderedJson(value->toStdString()) : OrderedJson(nullptr);
}

template <typename T>
OrderedJson optionalJson(const std::optional<T>& value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// SHA-256 of the header as JSON with an empty entry list.
QString playlistHeaderEvidence(const Playlist& playlist)
{
    // The digest is compared with one stored by an earlier run, so the keys, their order and the
    // null for absent values are part of a lasting format. Changing any of them makes stored
    // evidence stop matching, and playlists with tracks would be queued again although nothing
    // changed on the server.
    OrderedJson json = OrderedJson::object();
    json["id"] = playlist.id.toStdString();
    json["name"] = playlist.name.toStdString();
    json["songCount"] = optionalJson(playlist.songCount);
    json["duration"] = optionalJson(playlist.duration);
    json["owner"] = optionalJson(playlist.owner);
    json["public"] = optionalJson(playlist.isPublic);
    json["readonly"] = optionalJson(playlist.readOnly);
    json["coverArt"] = optionalJson(playlist.coverArt);
    json["comment"] = optionalJson(playlist.comment);
    // Converted to UTC so that one instant gives one text: 12:00 at +02:00 is written as
    // 10:00:00.000Z.
    json["changed"] = playlist.changed
                          ? OrderedJson(playlist.changed->toUTC().toString(Qt::ISODateWithMs).toStdString())
                          : OrderedJson(nullptr);
    json["entries"] = OrderedJson::array();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromStdString(dumpOrderedJsonUtf8(json)), QCryptographicHash::Sha256)
            .toHex());
}

// The "evidence" text of a work checkpoint; broken JSON counts as none.
std::optional<QString> storedEvidence(const std::optional<QString>& checkpoint)
{
    // No evidence is a normal answer: it compares unequal to every computed digest, so the header
    // phase treats the playlist as changed instead of failing.
    if (!checkpoint) {
        return std::nullopt;
    }
    const std::optional<OrderedJson> json = tryParseOrderedJson(*checkpoint);
    if (!json || !json->is_object()) {
        return std::nullopt;
    }
    const auto it = json->find("evidence");
    // A value that is not text counts as none too, so the read below only meets a string.
    if (it == json->end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

PlaylistsTableCompanion playlistHeaderOf(const Playlist& playlist)
{
    // The changed time is not copied into the row. It takes part in change detection only through
    // playlistHeaderEvidence.
    PlaylistsTableCompanion change;
    change.id = playlist.id;
    change.name = playlist.name;
    change.songCount = playlist.songCount;
    change.duration = playlist.duration;
    change.owner = playlist.owner;
    change.isPublic = playlist.isPublic;
    change.readOnly = playlist.readOnly;
    change.coverArt = playlist.coverArt;
    change.comment = playlist.comment;
    return change;
}

bool sameHeader(const PlaylistsTableData& local, const Playlist& server)
{
    // Compares the fields that playlistHeaderOf writes, apart from the id, by which the caller has
    // already found the row. Keep the two in step: a field written but not compared here would let
    // a differing local value go unnoticed while the evidence still matches.
    return local.name == server.name && local.songCount == server.songCount && local.duration == server.duration &&
           local.owner == server.owner && local.isPublic == server.isPublic && local.readOnly == server.readOnly &&
           local.coverArt == server.coverArt && local.comment == server.comment;
}

QString playlistTargetKey(const QString& id)
{
    // Looking up, queueing and deleting work all take their key from here. A key built differently
    // in one of those places would miss the row the others use.
    return syncTargetKeyOf(LibrarySyncTarget{LibrarySyncTargetKind::playlist, id});
}

// The artist run's writes, in one transaction.
struct ArtistWrite {
    TarloDatabase* database = nullptr;
    QDateTime snapshotStartedAt;
    // Describes the artist, not the albums, and selects the branch in writeArtist. A library
    // artist may still have entries in externalAlbums.
    bool external = false;
    // Stays empty when no server is configured.
    std::optional<qint64> serverId;
    QList<ArtistsTableCompanion> artist;
    QList<AlbumsTableCompanion> libraryAlbums;
    QList<AlbumsTableCompanion> externalAlbums;
    // The non-empty ids of externalAlbums, needed because marking works on ids while the upsert
    // works on rows.
    QStringList externalAlbumIds;
};

QCoro::Task<void> writeArtist(ArtistWrite& work, DatabaseTransaction& tx)
{
    // The writer is bound to the transaction, so artist and albums are committed or rolled back
    // together.
    LibraryDao writer(*work.database, tx);
    // For an external artist the split of the albums does not matter: both groups are joined and
    // written the same way, and no separate marking takes place.
    if (work.external) {
        QList<AlbumsTableCompanion> all = work.libraryAlbums + work.externalAlbums;
        co_await writer.upsertArtists(work.artist, false, work.snapshotStartedAt);
        co_await writer.upsertAlbums(all, false, work.snapshotStartedAt);
        co_return;
    }
    co_await writer.upsertArtistCompanions(work.artist, work.snapshotStartedAt);
    co_await writer.upsertAlbumCompanions(work.libraryAlbums, true, work.snapshotStartedAt);
    // A library artist can list external albums. They are marked by id first and then upserted
    // apart from the library albums, with false where those pass true.
    if (!work.externalAlbumIds.isEmpty()) {
        const QStringList none;
        co_await writer.markExternal(work.externalAlbumIds, none, work.serverId, none);
    }
    co_await writer.upsertAlbums(work.externalAlbums, false, work.snapshotStartedAt);
}

// The playlist run's writes, in one transaction.
struct PlaylistWrite {
    // Engine and metrics are references, so the object must not outlive the run body that fills
    // it.
    DatabaseLibrarySyncEngine& engine;
    SyncRunMetrics& metrics;
    QString playlistId;
    QDateTime snapshotStartedAt;
    Playlist playlist;
    // Cache files a remap made obsolete, deleted once the write committed.
    QStringList deferredFiles;
};

QCoro::Task<void> writePlaylist(PlaylistWrite& work, DatabaseTransaction& tx)
{
    // Starts from an empty list, so that a repeated call does not add to the files gathered by an
    // earlier attempt.
    work.deferredFiles.clear();
    const QList<Album> noAlbums;
    // Has to come before the song rows are built, because toSongCompanions takes the returned set.
    // The transaction is handed over so that the parents are undone with the rest if a later step
    // throws.
    const QSet<QString> known = co_await work.engine.ensureReferencedParents(
        work.snapshotStartedAt, work.playlist.entries, noAlbums, work.metrics, &tx);
    const QList<SongsTableCompanion> songs = toSongCompanions(work.playlist.entries, known);
    QStringList entryIds;
    for (const Song& entry : work.playlist.entries) {
        entryIds.append(entry.id);
    }
    LibraryDao library(work.engine.database(), tx);
    // Must be read before the save below, which writes the same songs: the reconciliation at the
    // end needs to know which of them were provisional beforehand.
    QSet<QString> previouslyProvisional;
    for (const SongsTableData& row : co_await library.getSongsByIds(entryIds)) {
        if (row.isProvisional) {
            previouslyProvisional.insert(row.id);
        }
    }
    QList<PlaylistSongsTableCompanion> entries;
    // The position comes from the index, not the song, so repeated tracks survive: x, y, x becomes
    // x at 0, y at 1 and x at 2.
    for (qsizetype i = 0; i < work.playlist.entries.size(); ++i) {
        PlaylistSongsTableCompanion entry;
        entry.playlistId = work.playlistId;
        entry.songId = work.playlist.entries[i].id;
        entry.sortOrder = static_cast<qint64>(i);
        entries.append(entry);
    }
    PlaylistDao playlists(work.engine.database(), tx);
    co_await playlists.savePlaylistWithSongs(playlistHeaderOf(work.playlist), songs, entries,
                                             work.snapshotStartedAt);
    work.metrics.countWriteBatch();
    // Runs after the save, when the songs and entries are in place, and inside the same
    // transaction. Obsolete files are only collected here, because deleting a file cannot be
    // rolled back.
    co_await work.engine.reconcileSongIdentities(entryIds, work.metrics, previouslyProvisional, &tx,
                                                 &work.deferredFiles);
}

// The input of writeHeaders. headers and serverIds are filled side by side, one of each for every
// playlist the server sent, and watermark is the last local edit known before the request.
struct HeaderWrite {
    TarloDatabase* database = nullptr;
    QList<PlaylistsTableCompanion> headers;
    QStringList serverIds;
    qint64 watermark = 0;
};

QCoro::Task<QStringList> writeHeaders(HeaderWrite& work, DatabaseTransaction& tx)
{
    // The returned ids are those the caller takes as removed and whose queued work it deletes.
    co_return co_await PlaylistDao(*work.database, tx).replaceServerPlaylists(work.headers, work.serverIds,
                                                                             work.watermark);
}

} // namespace

LibrarySyncState DatabaseLibrarySyncEngine::targetedRunStart(LibrarySyncStage stage)
{
    LibrarySyncState initial;
    initial.status = LibrarySyncStatus::running;
    initial.stage = stage;
    initial.mode = LibrarySyncMode::incremental;
    initial.metadataReady = true;
    initial.isHydrating = true;
    // One entity per run; the artist and playlist bodies finish with processed set to 1 to match.
    initial.total = 1;
    return initial;
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::syncArtist(QString artistId, SyncProgressCallback onProgress,
                                                                    SyncRunHandles handles)
{
    // Trimmed before it is captured, because runArtistBody compares the server's id with this one
    // exactly. A blank id returns a default state without starting a tracked run, so no request is
    // sent and no progress is reported.
    artistId = artistId.trimmed();
    if (artistId.isEmpty()) {
        co_return LibrarySyncState{};
    }
    LibrarySyncState initial = targetedRunStart(LibrarySyncStage::fetchingAlbums);

    // The body is a member coroutine: g++ 12 loses the reference count of
    // values captured by a coroutine lambda here.
    TrackedBody body = [this, id = artistId](LibrarySyncState state, SyncRunMetrics& metrics) {
        return runArtistBody(id, std::move(state), metrics);
    };
    TrackedRunOptions options;
    options.pendingOnIncomplete = false;
    co_return co_await runTracked(initial, std::move(onProgress), body, options, std::move(handles));
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::syncPlaylist(QString playlistId,
                                                                      SyncProgressCallback onProgress,
                                                                      SyncRunHandles handles)
{
    // Same rule as in syncArtist: the trimmed id is what the body requests and validates, and a
    // blank one ends here without a run.
    playlistId = playlistId.trimmed();
    if (playlistId.isEmpty()) {
        co_return LibrarySyncState{};
    }
    LibrarySyncState initial = targetedRunStart(LibrarySyncStage::fetchingSongs);

    TrackedBody body = [this, id = playlistId](LibrarySyncState state, SyncRunMetrics& metrics) {
        return runPlaylistBody(id, std::move(state), metrics);
    };
    TrackedRunOptions options;
    options.pendingOnIncomplete = true;
    co_return co_await runTracked(initial, std::move(onProgress), body, options, std::move(handles));
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runArtistBody(QString id, LibrarySyncState state,
                                                                    SyncRunMetrics& metrics)
{
    // value() throws if no start time is set, and targetedRunStart sets none, so the state must
    // have received one before it gets here.
    const QDateTime snapshotStartedAt = state.startedAt.value();
    SyncRequestScope* scope = metrics.handles.requestScope;
    const std::optional<qint64> limit = albumDetailByteLimit();
    std::function<QCoro::Task<Artist>()> fetch = [this, scope, id, limit] {
        return api_.getArtist(scope, id, limit);
    };
    const Artist artist = co_await budgetedRequest<Artist>(metrics, QStringLiteral("getArtist"), fetch);

    const QString incomplete = QStringLiteral("Artist detail identity or release count is incomplete.");
    // All checks on the reply stand before the transaction, so a rejected reply leaves the stored
    // artist and albums untouched.
    if (artist.id != id) {
        throw SubsonicIncompleteResponseException(incomplete, false);
    }
    QSet<QString> albumIds;
    for (const Album& album : artist.albums) {
        // Ids must be non-blank and distinct, or the size of the set would not be a true number of
        // albums for the check below.
        if (album.id.trimmed().isEmpty() || albumIds.contains(album.id)) {
            throw SubsonicIncompleteResponseException(incomplete, false);
        }
        albumIds.insert(album.id);
    }
    // Only too few albums are an error: a count of 5 with 4 albums throws, a count of 5 with 6
    // passes. If the server sends no count, nothing is compared.
    if (artist.albumCount && albumIds.size() < *artist.albumCount) {
        throw SubsonicIncompleteResponseException(incomplete, false);
    }
    const bool external = isExternalCatalogId(artist.id, artist.isExternal);
    const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();

    // Filled member by member: g++ 12 mis-builds aggregate and braced
    // initialisers in coroutine frames.
    ArtistWrite work;
    work.database = &database_;
    work.snapshotStartedAt = snapshotStartedAt;
    work.external = external;
    if (server) {
        work.serverId = server->id;
    }
    ArtistsTableCompanion change;
    change.id = artist.id;
    change.name = artist.name;
    change.albumCount = artist.albumCount;
    change.coverArt = artist.coverArt;
    change.starred = artist.starred;
    change.isExternal = external;
    work.artist.append(change);
    AlbumChangeSetOptions albumOptions;
    albumOptions.inheritExternalWhenMissing = external;
    const QList<AlbumsTableCompanion> albumChanges = toAlbumCompanions(artist.albums, albumIds, albumOptions);
    // Each album is taken by copy because the list is const and a field is changed before sorting
    // it into a group.
    for (AlbumsTableCompanion album : albumChanges) {
        // Writing an artist never changes whether its albums have songs.
        album.songsHydrated = absent;
        // Only an explicit true puts an album into the external group. A flag that is absent
        // counts as library here.
        if (album.isExternal.isPresent() && album.isExternal.value()) {
            work.externalAlbums.append(album);
            if (!album.id.value().isEmpty()) {
                work.externalAlbumIds.append(album.id.value());
            }
        } else {
            work.libraryAlbums.append(album);
        }
    }
    // The lambda refers to work in this coroutine's frame. That holds because the transaction is
    // awaited before the frame ends.
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
        return writeArtist(work, tx);
    };
    co_await database_.transaction(write, metrics.handles.writeScope);
    metrics.countWriteBatch();
    co_return state.copyWith({.processed = 1});
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runPlaylistBody(QString id, LibrarySyncState state,
                                                                    SyncRunMetrics& metrics)
{
    const QDateTime snapshotStartedAt = state.startedAt.value();
    SyncRequestScope* scope = metrics.handles.requestScope;
    const std::optional<qint64> limit = albumDetailByteLimit();
    std::function<QCoro::Task<Playlist>()> fetch = [this, scope, id, limit] {
        return api_.getPlaylist(scope, id, limit);
    };
    const Playlist playlist = co_await budgetedRequest<Playlist>(metrics, QStringLiteral("getPlaylist"), fetch);
    validatePlaylistMembership(playlist, id);
    // An empty list may be a real empty playlist or a cut reply, so it is checked against the
    // server's count, or the stored entries if there is none. A songCount of 12 throws and 0 goes
    // on to store the empty playlist; with no songCount, 3 stored entries throw and none stored
    // goes on.
    if (playlist.entries.isEmpty()) {
        qint64 expected = 0;
        if (playlist.songCount) {
            expected = *playlist.songCount;
        } else {
            const QHash<QString, qint64> counts = co_await database_.playlistDao().getPlaylistSongCounts();
            expected = counts.value(id, 0);
        }
        if (expected > 0) {
            throw SubsonicIncompleteResponseException(
                QStringLiteral("Playlist details were incomplete; existing tracks were preserved."), false);
        }
    }
    PlaylistWrite work{*this, metrics, id, snapshotStartedAt, playlist, {}};
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
        return writePlaylist(work, tx);
    };
    // If this throws, the line below is not reached, and files that the rolled-back rows may still
    // use stay on disk.
    co_await database_.transaction(write, metrics.handles.writeScope);
    deleteDeferredCacheFiles(work.deferredFiles);
    co_return state.copyWith({.processed = 1});
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::runAuxiliary(SyncProgressCallback onProgress,
                                                                      AuxiliaryBody run, LibrarySyncStage stage,
                                                                      SyncRunHandles handles)
{
    LibrarySyncState initial;
    initial.status = LibrarySyncStatus::running;
    initial.stage = stage;
    initial.mode = LibrarySyncMode::incremental;
    initial.metadataReady = true;
    // Adapts a body that returns nothing to one that returns a state: the state passes through as
    // it came, and a failure can only show as an exception from run.
    TrackedBody body = [run](LibrarySyncState state, SyncRunMetrics& metrics) -> QCoro::Task<LibrarySyncState> {
        co_await run(metrics);
        co_return state;
    };
    TrackedRunOptions options;
    options.partialOnIncomplete = false;
    co_return co_await runTracked(initial, std::move(onProgress), body, options, std::move(handles));
}

QCoro::Task<LibrarySyncState> DatabaseLibrarySyncEngine::syncPlaylistHeaders(SyncProgressCallback onProgress,
                                                                             SyncRunHandles handles)
{
    AuxiliaryBody body = [this](SyncRunMetrics& metrics) { return syncPlaylistHeadersStrict(metrics); };
    co_return co_await runAuxiliary(std::move(onProgress), body, LibrarySyncStage::fetchingPlaylists,
                                    std::move(handles));
}

// Fetches all playlist headers, compares each with its local row and the evidence of its last
// queued work, replaces the stored headers in one transaction and then queues detail work for
// those that differ. Tracks are not fetched here.
QCoro::Task<void> DatabaseLibrarySyncEngine::syncPlaylistHeadersStrict(SyncRunMetrics& metrics)
{
    // Local edits after this mark were made while the phase ran: they win.
    const qint64 watermark = co_await database_.playlistDao().getLatestLocalMutationId();
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::function<QCoro::Task<QList<Playlist>>()> fetch = [this, scope] { return api_.getPlaylists(scope); };
    const QList<Playlist> remote = co_await budgetedRequest<QList<Playlist>>(metrics, QStringLiteral("getPlaylists"),
                                                                             fetch);
    const std::optional<ServerConfigModel> server = co_await serverConfigRepository_.getServerConfig();
    // Without a server id the headers are still written, but no work is looked up, deleted or
    // queued.
    const std::optional<qint64> serverId = server ? server->id : std::nullopt;

    PlaylistDao& playlists = database_.playlistDao();
    QHash<QString, PlaylistsTableData> local;
    for (const PlaylistsTableData& row : co_await playlists.getServerPlaylists()) {
        local.insert(row.id, row);
    }
    // These are the entries really stored, not the songCount of the header, so a playlist whose
    // header was saved without its tracks can be noticed below.
    const QHash<QString, qint64> entryCounts = co_await playlists.getPlaylistSongCounts();

    LibrarySyncDao& sync = database_.librarySyncDao();
    // One time for the whole phase, used both for the recheck age and for every item queued.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<std::pair<QString, QString>> due; // id, evidence
    HeaderWrite work;
    work.database = &database_;
    work.watermark = watermark;
    for (const Playlist& playlist : remote) {
        std::optional<LibrarySyncDao::WorkRow> item;
        if (serverId) {
            item = co_await sync.findWork(LibrarySyncWorkKind::targetedHydration, *serverId,
                                          playlistTargetKey(playlist.id), metrics.handles.writeScope);
        }
        const QString evidence = playlistHeaderEvidence(playlist);
        const std::optional<QString> stored = item ? storedEvidence(item->checkpointJson) : std::nullopt;
        // An item completed at 08:00 is not yet due at 19:59 but is at 20:00. Items that are not
        // completed are left out, as their work is still open.
        const bool recheckDue = !playlist.changed && item && item->status == LibrarySyncWorkStatus::completed &&
                                item->updatedAt.secsTo(now) >= kPlaylistRecheckSeconds;
        const auto localRow = local.constFind(playlist.id);
        const qint64 localEntries = entryCounts.value(playlist.id, 0);
        // Each part catches a different change: the evidence a new header from the server,
        // sameHeader a local row that drifted from it, and the count missing or surplus tracks.
        // With a songCount of 12 and 9 stored entries the playlist is due even if the header is
        // identical.
        const bool unchanged = localRow != local.cend() && stored == evidence && !recheckDue &&
                               sameHeader(*localRow, playlist) &&
                               (!playlist.songCount || localEntries == *playlist.songCount);
        // A playlist that is empty on both sides has nothing to fetch. An absent songCount does
        // not equal 0, so such a playlist is still queued.
        if (!unchanged && !(playlist.songCount == 0 && localEntries == 0)) {
            due.append({playlist.id, evidence});
        }
        // Unchanged playlists are added too. The replacement needs the full set of server ids, as
        // one left out could be taken for removed.
        work.headers.append(playlistHeaderOf(playlist));
        work.serverIds.append(playlist.id);
    }

    std::function<QCoro::Task<QStringList>(DatabaseTransaction&)> write = [&work](DatabaseTransaction& tx) {
        return writeHeaders(work, tx);
    };
    // Comes after the comparison on purpose: once the new headers are stored, the local rows no
    // longer show what differed.
    const QStringList removed = co_await database_.transaction(write, metrics.handles.writeScope);
    metrics.countWriteBatch();

    if (serverId) {
        QStringList removedKeys;
        // A removed playlist must not keep its work item, or a later run could ask the server for
        // a playlist that is gone.
        for (const QString& id : removed) {
            removedKeys.append(playlistTargetKey(id));
        }
        if (!removedKeys.isEmpty()) {
            co_await sync.deleteWork(*serverId, LibrarySyncWorkKind::targetedHydration, removedKeys,
                                     metrics.handles.writeScope);
        }
        for (const std::pair<QString, QString>& entry : due) {
            const QString& id = entry.first;
            const QString& evidence = entry.second;
            // Looked up again because due carries only id and evidence, not the row seen during
            // the comparison.
            std::optional<LibrarySyncDao::WorkRow> existing = co_await sync.findWork(
                LibrarySyncWorkKind::targetedHydration, *serverId, playlistTargetKey(id), metrics.handles.writeScope);
            OrderedJson checkpoint = OrderedJson::object();
            checkpoint["targetKind"] = "playlist";
            // storedEvidence reads this key on the next run. Storing the digest of the header just
            // seen is what lets an unchanged playlist be skipped then.
            checkpoint["evidence"] = evidence.toStdString();
            WorkEnqueue enqueue;
            enqueue.serverId = *serverId;
            enqueue.kind = LibrarySyncWorkKind::targetedHydration;
            enqueue.priority = kPlaylistWorkPriority;
            enqueue.entityId = playlistTargetKey(id);
            enqueue.checkpointJson = dumpOrderedJson(checkpoint);
            enqueue.evidenceVersion = evidence;
            enqueue.now = now;
            // True only for a row that was already completed and now has to be done again. A new
            // item or one still open passes false.
            enqueue.reactivate = existing && existing->status == LibrarySyncWorkStatus::completed;
            enqueue.releaseCooldown = false;
            co_await sync.upsertWork(enqueue, metrics.handles.writeScope);
        }
    }
    // Set last, so an exception while fetching, writing or queueing leaves the flag as it was.
    metrics.playlistHeadersSynchronized = true;
}

} // namespace tarlo
