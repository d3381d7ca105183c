/*
 * Writes songs, albums and artists into the library tables and keeps the marks that go with them:
 * hydration, cover art revisions and recently-added ranks. The companion methods split their
 * changes into external rows, which go to the provisional writers, and catalogue rows, which are
 * stored as confirmed. Provisional writers leave a confirmed row alone, while a catalogue write
 * turns a provisional row into a confirmed one. A SnapshotWriteGuard, loaded inside the write job,
 * has its say on the values a snapshot brings. In a companion, an absent member leaves its column
 * alone and a present but empty one stores NULL.
 */
#include "database/daos/library_dao.h"

#include "common/ordered_json.h"
#include "common/subsonic_exception.h"
#include "database/daos/library_dao_internal.h"
#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/schema/schema_driver.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/catalog_source.h"
#include "database/tables/database_tables.h"

#include <algorithm>

namespace tarlo {

using namespace library_dao_detail;

namespace {

// Covers the whole table, not just the albums of one call. A conflict in writeCatalogAlbums leaves
// synced_at as it was, so an old row without a time gets one here.
constexpr char kFillSyncedAtSql[] = "UPDATE albums SET synced_at = ? WHERE synced_at IS NULL";
constexpr char kSongsOfAlbumsSql[] =
    "SELECT * FROM songs WHERE album_id IN (SELECT value FROM json_each(?)) ORDER BY album_id, id";
// Hydrated and verified are separate marks: this statement sets both, for song lists that were
// compared in full, while kMarkHydratedSql sets the flag and leaves songs_verified_at alone.
constexpr char kMarkVerifiedSql[] =
    "UPDATE albums SET songs_hydrated = 1, songs_verified_at = ? WHERE id IN (SELECT value FROM json_each(?))";
constexpr char kMarkUnhydratedSql[] =
    "UPDATE albums SET songs_hydrated = 0 WHERE id IN (SELECT value FROM json_each(?))";
constexpr char kMarkHydratedSql[] = "UPDATE albums SET songs_hydrated = 1 WHERE id IN (SELECT value FROM json_each(?))";
// External and provisional albums take no part in the ranking, so their ranks are neither read nor
// changed.
constexpr char kCatalogRanksSql[] =
    "SELECT id, recently_added_rank FROM albums WHERE is_external = 0 AND is_provisional = 0 ORDER BY id";
constexpr char kByIdCondition[] = "id = ?";

// Keeps three cases apart: flag true, flag false and no flag given. isExternalCatalogId receives
// the result along with the id.
template <typename Change>
std::optional<bool> externalFlagOf(const Change& change)
{
    return change.isExternal.isPresent() ? std::optional(change.isExternal.value()) : std::nullopt;
}

template <typename Change>
bool isExternalChange(const Change& change)
{
    return isExternalCatalogId(change.id.value(), externalFlagOf(change));
}

// Canonical writes need the id of every change set.
template <typename Table, typename Change>
void requireIds(const QList<Change>& changes)
{
    // Throws on the first change set without an id. Callers run this before they write a row,
    // since the later steps read id.value() without asking whether it is there.
    for (const Change& change : changes) {
        if (change.id.isAbsent()) {
            throw InvalidDataException(QString::fromLatin1(Table::info().sqlName),
                                       {{QStringLiteral("id"), QString::fromLatin1(kRequiredValueMissing)}});
        }
    }
}

SongsTableCompanion catalogSong(SongsTableCompanion change, const SnapshotWriteGuard& guard)
{
    // A catalogue write confirms the song, so earlier provisional, external and deleted marks are
    // cleared. The deletion time is a present empty value, which stores NULL; an absent one would
    // keep the old time.
    change.isProvisional = false;
    change.isExternal = false;
    change.serverDeletedAt = std::optional<QDateTime>();
    change.rowid = absent;
    return guard.guardSong(std::move(change));
}

void writeCatalogSongs(Connection& connection, const QList<SongsTableCompanion>& changes,
                       const SnapshotWriteGuard& guard)
{
    QList<SongsTableCompanion> rows;
    rows.reserve(changes.size());
    for (const SongsTableCompanion& change : changes) {
        rows.append(catalogSong(change, guard));
    }
    // A sync writes its pages through here: the rows go in multi-row statements.
    TableWriter writer(connection);
    writer.upsertAll(tablesOf(connection).songsTable(), rows);
}

template <typename Change>
QList<Change> withExternalFlag(QList<Change> changes)
{
    // A change may have been classed as external without carrying the flag. Setting it here makes
    // the stored row say so itself.
    for (Change& change : changes) {
        change.isExternal = true;
    }
    return changes;
}

template <typename Change>
std::pair<QList<Change>, QList<Change>> splitExternal(const QList<Change>& changes)
{
    // Both lists keep the order of the input, so of two external changes with the same id the
    // later one is still written later.
    QList<Change> external;
    QList<Change> catalog;
    for (const Change& change : changes) {
        (isExternalChange(change) ? external : catalog).append(change);
    }
    return {withExternalFlag(std::move(external)), std::move(catalog)};
}

} // namespace

namespace library_dao_detail {

void writeProvisionalSongs(Connection& connection, const QList<SongsTableCompanion>& changes,
                           bool preserveKnownMetadata, const SnapshotWriteGuard& guard)
{
    TableWriter writer(connection);
    const SongsTable& table = tablesOf(connection).songsTable();
    for (const SongsTableCompanion& change : changes) {
        if (change.id.isAbsent()) {
            continue;
        }
        // Looked up for each change, not once for the list, so a repeated id sees the row written
        // just before it. With preserveKnownMetadata set, two changes for a new id first insert
        // the full row and then update only its star and rating.
        const auto stored = songById(connection, change.id.value());
        if (stored && !stored->isProvisional) {
            continue; // a catalogue row is never overwritten by provisional data
        }
        // The full write happens when there is no row yet or when the caller does not ask to
        // preserve. Only a known provisional row with preserving on falls through to the small
        // update below.
        if (!preserveKnownMetadata || !stored) {
            SongsTableCompanion row = guard.guardSong(change);
            row.serverDeletedAt = std::optional<QDateTime>();
            // Confirmed rows were skipped above, so a stored row is provisional here and the value
            // is true either way.
            row.isProvisional = stored ? stored->isProvisional : true;
            row.rowid = absent;
            writer.upsert(table, row);
            continue;
        }
        SongsTableCompanion stars;
        // The guard receives the id together with the values. It is then removed, because the
        // condition already names the row and the update must not set its key.
        stars.id = change.id;
        stars.starred = change.starred;
        stars.userRating = change.userRating;
        stars = guard.guardSong(std::move(stars));
        stars.id = absent;
        writer.update(table, stars, QString::fromLatin1(kByIdCondition), {change.id.value()});
    }
}

void writeProvisionalAlbums(Connection& connection, const QList<AlbumsTableCompanion>& changes,
                            bool preserveKnownMetadata, const SnapshotWriteGuard& guard, const QDateTime& now)
{
    TableWriter writer(connection);
    const AlbumsTable& table = tablesOf(connection).albumsTable();
    for (const AlbumsTableCompanion& change : changes) {
        if (change.id.isAbsent()) {
            continue;
        }
        const auto stored = albumById(connection, change.id.value());
        // Same rule as for songs: a confirmed album wins over provisional data.
        if (stored && !stored->isProvisional) {
            continue;
        }
        if (!preserveKnownMetadata || !stored) {
            AlbumsTableCompanion row = guard.guardAlbum(change);
            // The revision is a local counter that bumpCoverArtRevisions raises, so incoming data
            // must not set it back.
            row.coverArtRevision = absent;
            row.syncedAt = std::optional<QDateTime>(now);
            row.isProvisional = stored ? stored->isProvisional : true;
            row.rowid = absent;
            writer.upsert(table, row);
            continue;
        }
        // A known provisional album takes just the star and rating here; its synced_at stays as it
        // was, unlike in the full write above.
        AlbumsTableCompanion stars;
        stars.id = change.id;
        stars.starred = change.starred;
        stars.userRating = change.userRating;
        stars = guard.guardAlbum(std::move(stars));
        stars.id = absent;
        writer.update(table, stars, QString::fromLatin1(kByIdCondition), {change.id.value()});
    }
}

void writeProvisionalArtists(Connection& connection, const QList<ArtistsTableCompanion>& changes,
                             bool preserveKnownMetadata, const SnapshotWriteGuard& guard)
{
    TableWriter writer(connection);
    const ArtistsTable& table = tablesOf(connection).artistsTable();
    const QString kind = QStringLiteral("artist");
    for (const ArtistsTableCompanion& change : changes) {
        if (change.id.isAbsent()) {
            continue;
        }
        const QString& id = change.id.value();
        const auto stored = artistById(connection, id);
        if (stored && !stored->isProvisional) {
            continue;
        }
        if (!preserveKnownMetadata || !stored) {
            ArtistsTableCompanion row = change;
            // For artists the star is the one value that passes the guard, and it is asked for by
            // kind and id.
            row.starred = guard.starredValue(kind, id, change.starred);
            row.coverArtRevision = absent;
            row.isProvisional = stored ? stored->isProvisional : true;
            row.rowid = absent;
            writer.upsert(table, row);
            continue;
        }
        ArtistsTableCompanion stars;
        // With metadata preserved, the star is the only column this update carries, so a stored
        // name or cover stays.
        stars.starred = guard.starredValue(kind, id, change.starred);
        writer.update(table, stars, QString::fromLatin1(kByIdCondition), {id});
    }
}

void writeCatalogAlbums(Connection& connection, const QList<AlbumsTableCompanion>& changes, bool updateHydration,
                        const SnapshotWriteGuard& guard, const QDateTime& now)
{
    TableWriter writer(connection);
    const AlbumsTable& table = tablesOf(connection).albumsTable();
    for (const AlbumsTableCompanion& change : changes) {
        // row is what a new album is inserted with; update, made from it below, is what an
        // existing album receives on a conflict.
        AlbumsTableCompanion row = change;
        row.coverArtRevision = absent;
        row.syncedAt = std::optional<QDateTime>(now);
        row.isProvisional = false;
        row.isExternal = false;
        row.rowid = absent;
        if (row.serverCreatedAt.isPresent() && !row.serverCreatedAt.value()) {
            row.serverCreatedAt = absent; // a missing date never erases a stored one
        }
        row = guard.guardAlbum(std::move(row));
        // An existing album keeps its id and its synced_at. It also keeps songs_hydrated unless
        // updateHydration is set: a stored 1 with an incoming 0 stays 1, while a new album still
        // takes the 0 from its change.
        AlbumsTableCompanion update = row;
        update.id = absent;
        update.syncedAt = absent;
        if (!updateHydration) {
            update.songsHydrated = absent;
        }
        writer.upsert(table, row, update);
    }
}

} // namespace library_dao_detail

QCoro::Task<SnapshotWriteGuard> LibraryDao::loadSnapshotWriteGuard(std::optional<QDateTime> snapshotStartedAt)
{
    auto read = [snapshotStartedAt](Connection& connection) {
        // The name is qualified because inside the class the member of the same name would be
        // found first.
        return tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
    };
    co_return co_await runRead(std::move(read));
}

QCoro::Task<void> LibraryDao::upsertSongs(QList<SongsTableCompanion> changes, bool preserveKnownMetadata,
                                          std::optional<QDateTime> snapshotStartedAt)
{
    auto write = [changes, preserveKnownMetadata, snapshotStartedAt](Connection& connection) {
        // Loaded inside the job and on the connection that writes, so the guard reflects the
        // stored state right before the rows go in.
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        writeProvisionalSongs(connection, changes, preserveKnownMetadata, guard);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertAlbums(QList<AlbumsTableCompanion> changes, bool preserveKnownMetadata,
                                           std::optional<QDateTime> snapshotStartedAt)
{
    auto write = [changes, preserveKnownMetadata, snapshotStartedAt](Connection& connection) {
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        writeProvisionalAlbums(connection, changes, preserveKnownMetadata, guard, QDateTime::currentDateTime());
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertArtists(QList<ArtistsTableCompanion> changes, bool preserveKnownMetadata,
                                            std::optional<QDateTime> snapshotStartedAt)
{
    auto write = [changes, preserveKnownMetadata, snapshotStartedAt](Connection& connection) {
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        writeProvisionalArtists(connection, changes, preserveKnownMetadata, guard);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertSongCompanions(QList<SongsTableCompanion> changes,
                                                   std::optional<QDateTime> snapshotStartedAt)
{
    if (changes.isEmpty()) {
        co_return;
    }
    auto write = [changes, snapshotStartedAt](Connection& connection) {
        // Runs first, so a change without an id ends the job before it has written a row.
        requireIds<SongsTable>(changes);
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        const auto [external, catalog] = splitExternal(changes);
        // Preserving is off, so external songs are rewritten in full, yet a row already confirmed
        // as catalogue stays untouched.
        writeProvisionalSongs(connection, external, false, guard);
        writeCatalogSongs(connection, catalog, guard);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<bool> LibraryDao::dropSongIndexesIfEmpty()
{
    auto write = [](Connection& connection) {
        // Checked in the same job as the drop, so the answer still holds when the indexes go.
        // EXISTS stops at the first row. A result of true tells the caller that the indexes are
        // gone and that rebuildSongIndexes has to follow the load.
        if (connection.queryInt64(QStringLiteral("SELECT EXISTS (SELECT 1 FROM songs)")).value_or(0) != 0) {
            return false;
        }
        dropIndexesOn(connection, QStringLiteral("songs"));
        return true;
    };
    co_return co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::rebuildSongIndexes()
{
    auto write = [](Connection& connection) {
        // The statements come from indexStatementsOn and not from a list kept by the drop, so the
        // two calls share no state in this object.
        for (const QString& statement : indexStatementsOn(QStringLiteral("songs"))) {
            connection.execute(statement);
        }
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertAlbumCompanions(QList<AlbumsTableCompanion> changes, bool preserveHydrationState,
                                                    std::optional<QDateTime> snapshotStartedAt)
{
    if (changes.isEmpty()) {
        co_return;
    }
    auto write = [changes, preserveHydrationState, snapshotStartedAt](Connection& connection) {
        requireIds<AlbumsTable>(changes);
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        // One time serves the whole job: newly inserted albums and those filled in at the end
        // carry the same synced_at.
        const QDateTime now = QDateTime::currentDateTime();
        const auto [external, catalog] = splitExternal(changes);
        writeProvisionalAlbums(connection, external, false, guard, now);
        // The flag is turned round: preserving the hydration state means that writeCatalogAlbums
        // must not update it.
        writeCatalogAlbums(connection, catalog, !preserveHydrationState, guard, now);
        Statement fill = connection.prepare(QString::fromLatin1(kFillSyncedAtSql));
        fill.bindInt64(1, dateTimeToSeconds(now));
        fill.run();
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertArtistCompanions(QList<ArtistsTableCompanion> changes,
                                                     std::optional<QDateTime> snapshotStartedAt)
{
    if (changes.isEmpty()) {
        co_return;
    }
    auto write = [changes, snapshotStartedAt](Connection& connection) {
        requireIds<ArtistsTable>(changes);
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        const auto [external, catalog] = splitExternal(changes);
        writeProvisionalArtists(connection, external, false, guard);
        TableWriter writer(connection);
        const ArtistsTable& table = tablesOf(connection).artistsTable();
        for (const ArtistsTableCompanion& change : catalog) {
            ArtistsTableCompanion row = change;
            row.starred = guard.starredValue(QStringLiteral("artist"), change.id.value(), change.starred);
            row.coverArtRevision = absent;
            // Together these turn a provisional artist into a confirmed one; from then on
            // writeProvisionalArtists skips it.
            row.isProvisional = false;
            row.isExternal = false;
            row.rowid = absent;
            writer.upsert(table, row);
        }
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::upsertProvisionalSongs(QList<SongsTableCompanion> songs,
                                                     QHash<QString, QString> recordingMbidsBySongId)
{
    // A later song of the same id replaces an earlier one in its place.
    QStringList order;
    QHash<QString, SongsTableCompanion> byId;
    for (const SongsTableCompanion& song : songs) {
        if (song.id.isAbsent()) {
            continue;
        }
        const QString& id = song.id.value();
        if (!byId.contains(id)) {
            order.append(id);
        }
        byId.insert(id, song);
    }
    if (order.isEmpty()) {
        co_return;
    }
    QStringList artistOrder;
    QHash<QString, ArtistsTableCompanion> artists;
    QStringList albumOrder;
    QHash<QString, AlbumsTableCompanion> albums;
    QList<SongsTableCompanion> songRows;
    for (const QString& id : order) {
        SongsTableCompanion song = byId.value(id);
        // Absent, NULL and blank text all become an empty string, so the checks below need only
        // one test.
        const auto text = [](const auto& member) {
            return member.isPresent() && member.value() ? member.value()->trimmed() : QString();
        };
        // The artist and album rows derived from a song take over its class, external or not.
        const bool external = catalogSourceFor(externalFlagOf(song), id) == CatalogSource::external;
        const QString artistId = text(song.artistId);
        const QString albumId = text(song.albumId);
        const std::optional<QString> coverArt = song.coverArt.isPresent() ? song.coverArt.value() : std::nullopt;
        if (!artistId.isEmpty()) {
            ArtistsTableCompanion artist;
            artist.id = artistId;
            const QString name = text(song.artistName);
            // With no name given the id stands in, so an artist a1 without a name is stored as a1.
            artist.name = name.isEmpty() ? artistId : name;
            artist.coverArt = coverArt;
            artist.isExternal = external;
            if (!artists.contains(artistId)) {
                artistOrder.append(artistId);
            }
            // Songs that share an artist leave one row: its place comes from the first song, its
            // values from the last.
            artists.insert(artistId, artist);
        }
        if (!albumId.isEmpty()) {
            AlbumsTableCompanion album;
            album.id = albumId;
            const QString name = text(song.albumName);
            album.name = name.isEmpty() ? albumId : name;
            album.artistId = artistId.isEmpty() ? std::nullopt : std::optional(artistId);
            album.artistName = song.artistName.isPresent() ? song.artistName.value() : std::nullopt;
            // The row is derived from one song, so it holds a count of 1 and that song's duration,
            // even when several songs share the album.
            album.songCount = std::optional<qint64>(1);
            album.duration = song.duration.isPresent() ? song.duration.value() : std::nullopt;
            album.coverArt = coverArt;
            album.isExternal = external;
            if (!albums.contains(albumId)) {
                albumOrder.append(albumId);
            }
            albums.insert(albumId, album);
        }
        // The song points at the rows written for it (ids with blanks around
        // them would fail the album and artist references).
        if (song.albumId.isPresent()) {
            // An id that is blank after trimming becomes NULL, and an absent one stays absent.
            song.albumId = albumId.isEmpty() ? std::nullopt : std::optional(albumId);
        }
        if (song.artistId.isPresent()) {
            song.artistId = artistId.isEmpty() ? std::nullopt : std::optional(artistId);
        }
        const auto mbid = recordingMbidsBySongId.constFind(id);
        // A given MBID replaces the one in the song; without an entry the song keeps its own. The
        // map is searched with the song id as given, untrimmed.
        if (mbid != recordingMbidsBySongId.constEnd()) {
            song.recordingMbid = std::optional<QString>(*mbid);
        }
        songRows.append(song);
    }
    QList<ArtistsTableCompanion> artistRows;
    for (const QString& id : artistOrder) {
        artistRows.append(artists.value(id));
    }
    QList<AlbumsTableCompanion> albumRows;
    for (const QString& id : albumOrder) {
        albumRows.append(albums.value(id));
    }
    // Three writes of their own: rows of an earlier one stay when a later
    // one fails.
    co_await upsertArtists(std::move(artistRows));
    // Artists go before albums and albums before songs, because each later row refers to the
    // earlier ones.
    co_await upsertAlbums(std::move(albumRows));
    co_await upsertSongs(std::move(songRows));
}

// Each map entry stands for the complete song list of an album: confirmed songs stored for it but
// missing from the call are treated as removed. With s1 and s2 stored and only s2 given, s1 is
// removed; an empty list removes both.
QCoro::Task<QStringList> LibraryDao::replaceAlbumSongs(QMap<QString, QList<SongsTableCompanion>> songsByAlbum,
                                                       std::optional<qint64> serverId,
                                                       std::optional<QDateTime> snapshotStartedAt,
                                                       QList<AlbumsTableCompanion> albumMetadata,
                                                       QStringList* deferredCacheFiles)
{
    QStringList albumIds;
    QList<SongsTableCompanion> songs;
    for (auto it = songsByAlbum.cbegin(); it != songsByAlbum.cend(); ++it) {
        const QString trimmed = it.key().trimmed();
        if (!trimmed.isEmpty()) {
            albumIds.append(trimmed);
        }
        songs.append(it.value());
    }
    albumIds = distinctIds(albumIds);
    if (albumIds.isEmpty()) {
        co_return {};
    }
    auto write = [albumIds, songs, serverId, snapshotStartedAt, albumMetadata](Connection& connection) {
        const SnapshotWriteGuard guard = tarlo::loadSnapshotWriteGuard(connection, snapshotStartedAt);
        requireIds<AlbumsTable>(albumMetadata);
        requireIds<SongsTable>(songs);
        // These checks run before the first write, so a single external album or song rejects the
        // whole call and leaves the tables as they were.
        for (const AlbumsTableCompanion& album : albumMetadata) {
            if (catalogSourceFor(externalFlagOf(album), album.id.value()) == CatalogSource::external) {
                throw SubsonicIncompleteResponseException(QLatin1String(kExternalMembershipMessage), false);
            }
        }
        for (const SongsTableCompanion& song : songs) {
            if (catalogSourceFor(externalFlagOf(song), song.id.value()) == CatalogSource::external) {
                throw SubsonicIncompleteResponseException(QLatin1String(kExternalMembershipMessage), false);
            }
        }
        if (!albumMetadata.isEmpty()) {
            // Albums go first, so the songs written later find the rows they refer to. Hydration
            // is not updated here, because the verified mark at the end sets it.
            writeCatalogAlbums(connection, albumMetadata, false, guard, QDateTime::currentDateTime());
        }

        // Holds the ids of all albums in the call together, so a song that moved from one given
        // album to another does not count as removed.
        QSet<QString> incoming;
        for (const SongsTableCompanion& song : songs) {
            incoming.insert(song.id.value());
        }
        Statement stored = connection.prepare(QString::fromLatin1(kSongsOfAlbumsSql));
        stored.bindText(1, jsonIdList(albumIds));
        QList<SongsTableData> removed;
        // The rows are gathered first and resolved afterwards, so the select does not run over
        // rows that are being changed. Provisional songs are passed over: only confirmed ones can
        // be reported as removed.
        while (stored.step() == StepResult::Row) {
            SongsTableData row = tablesOf(connection).songsTable().map(stored);
            if (!row.isProvisional && !incoming.contains(row.id)) {
                removed.append(std::move(row));
            }
        }
        const QDateTime now = QDateTime::currentDateTime();
        RetainedServerSongsResult resolved = resolveRemovedSongs(connection, removed, now);
        // The ledger gets an entry only for a known server and a real removal, so a comparison
        // that finds nothing missing leaves no trace there.
        if (serverId && !removed.isEmpty()) {
            OrderedJson details = OrderedJson::object();
            details["albums"] = albumIds.size();
            details["removedSongs"] = removed.size();
            appendLedgerEntry(connection, now, details, QStringLiteral("albumReconciliation"),
                              QStringLiteral("validatedDetail"), *serverId);
        }
        writeCatalogSongs(connection, songs, guard);
        Statement verified = connection.prepare(QString::fromLatin1(kMarkVerifiedSql));
        // The verified time is the start of the snapshot where one is given, not the end of the
        // write. A change made while the snapshot was being fetched is therefore later than the
        // mark.
        verified.bindInt64(1, dateTimeToSeconds(snapshotStartedAt.value_or(now)));
        verified.bindText(2, jsonIdList(albumIds));
        verified.run();
        return resolved.deferredCacheFiles;
    };
    QStringList files = co_await runWrite(std::move(write));
    // Reached only after the write succeeded; on an exception the caller's list stays as it was.
    // The pointer is used after a suspension, so that list must live until the task is done.
    if (deferredCacheFiles) {
        deferredCacheFiles->append(files);
    }
    co_return files;
}

QCoro::Task<void> LibraryDao::markAlbumsUnhydrated(QStringList albumIds)
{
    const QStringList ids = nonBlankIds(albumIds);
    if (ids.isEmpty()) {
        co_return;
    }
    // The ids travel as one JSON array in a single bound parameter, so the statement text does not
    // depend on how many there are.
    const SqlParams params{jsonIdList(ids)};
    auto write = [params](Connection& connection) {
        return executeStatement(connection, QString::fromLatin1(kMarkUnhydratedSql), params);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::markAlbumsHydrated(QStringList albumIds)
{
    const QStringList ids = trimmedIds(albumIds);
    if (ids.isEmpty()) {
        co_return;
    }
    const SqlParams params{jsonIdList(ids)};
    auto write = [params](Connection& connection) {
        return executeStatement(connection, QString::fromLatin1(kMarkHydratedSql), params);
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::bumpCoverArtRevisions(QStringList albumIds, QStringList artistIds,
                                                    QStringList songIds)
{
    const auto cleaned = [](const QStringList& ids) {
        QStringList kept;
        for (const QString& id : ids) {
            if (!id.isEmpty()) {
                kept.append(id);
            }
        }
        // Repeats are removed because an id that landed in two slices would have its revision
        // raised twice.
        return distinctIds(kept);
    };
    const QList<std::pair<CatalogKind, QStringList>> work{{CatalogKind::song, cleaned(songIds)},
                                                          {CatalogKind::album, cleaned(albumIds)},
                                                          {CatalogKind::artist, cleaned(artistIds)}};
    if (std::all_of(work.begin(), work.end(), [](const auto& entry) { return entry.second.isEmpty(); })) {
        co_return;
    }
    auto write = [work](Connection& connection) {
        for (const auto& [kind, ids] : work) {
            // A table name cannot be a bound parameter, so it is joined into the text from the
            // kind. A missing revision counts as 0: NULL becomes 1, and 4 becomes 5.
            const QString sql = QStringLiteral("UPDATE ") + tableName(kind)
                + QStringLiteral(" SET cover_art_revision = COALESCE(cover_art_revision, 0) + 1 "
                                 "WHERE id IN (SELECT value FROM json_each(?))");
            for (const QStringList& slice : slices(ids)) {
                executeStatement(connection, sql, {jsonIdList(slice)});
            }
        }
    };
    co_await runWrite(std::move(write));
}

QCoro::Task<void> LibraryDao::applyRecentlyAddedRanks(QMap<QString, qint64> ranks, bool complete)
{
    QHash<QString, qint64> cleaned;
    for (auto it = ranks.cbegin(); it != ranks.cend(); ++it) {
        const QString id = it.key().trimmed();
        // A negative rank is dropped like a blank id, so in a complete ranking that album ends up
        // without a rank.
        if (!id.isEmpty() && it.value() >= 0) {
            cleaned.insert(id, it.value()); // a later key of the same trimmed id wins
        }
    }
    // An empty complete map still goes on and clears the ranks of the catalogue; an empty partial
    // one changes nothing.
    if (!complete && cleaned.isEmpty()) {
        co_return;
    }
    auto write = [cleaned, complete](Connection& connection) {
        Statement select = connection.prepare(QString::fromLatin1(kCatalogRanksSql));
        const int idColumn = select.columnIndex(QStringLiteral("id"));
        const int rankColumn = select.columnIndex(QStringLiteral("recently_added_rank"));
        QList<std::pair<QString, std::optional<qint64>>> stored;
        // Read to the end before the updates below change the same table.
        while (select.step() == StepResult::Row) {
            stored.append({select.columnText(idColumn), select.columnIsNull(rankColumn)
                                                            ? std::nullopt
                                                            : std::optional(select.columnInt64(rankColumn))});
        }
        QHash<QString, qint64> target;
        if (complete) {
            // A complete map is the whole ranking: its numbers are stored as given, gaps included,
            // and albums outside it lose their rank.
            target = cleaned;
        } else {
            // A partial map goes ahead of the ranks already stored, and all are numbered anew from
            // 0. With A at 0, B at 1 and C unranked, a map of C 5 and B 2 gives the order B, C,
            // then A, so B gets 0, C gets 1 and A gets 2. Albums without a rank that the map does
            // not name stay unranked.
            QList<std::pair<qint64, QString>> given;
            QList<std::pair<qint64, QString>> kept;
            for (const auto& [id, rank] : stored) {
                if (cleaned.contains(id)) {
                    given.append({cleaned.value(id), id});
                } else if (rank) {
                    kept.append({*rank, id});
                }
            }
            // Pairs compare by rank first and by id on a tie, so equal ranks are numbered the same
            // way on every run.
            std::sort(given.begin(), given.end());
            std::sort(kept.begin(), kept.end());
            qint64 position = 0;
            for (const auto& entry : given) {
                target.insert(entry.second, position++);
            }
            for (const auto& entry : kept) {
                target.insert(entry.second, position++);
            }
        }
        TableWriter writer(connection);
        const AlbumsTable& table = tablesOf(connection).albumsTable();
        // Walks the stored albums and not the map, so ids that are unknown, external or
        // provisional are ignored.
        for (const auto& [id, rank] : stored) {
            const auto wanted = target.constFind(id);
            const std::optional<qint64> next =
                wanted == target.constEnd() ? std::nullopt : std::optional<qint64>(*wanted);
            // Albums whose rank stays the same are not written, which keeps a repeated call from
            // touching rows.
            if (next == rank) {
                continue;
            }
            AlbumsTableCompanion change;
            // An empty next is still a present value, so it stores NULL and takes the album out of
            // the ranking.
            change.recentlyAddedRank = next;
            writer.update(table, change, QString::fromLatin1(kByIdCondition), {id});
        }
    };
    co_await runWrite(std::move(write));
}

} // namespace tarlo
