/*
 * Settles what happens to songs the server no longer has, and deletes album and artist rows. Each
 * song is either detached from its album and artist and kept, or deleted together with its
 * dependent rows. That decision sits in one function, used both for a direct list of songs and for
 * the songs of albums being deleted. Cached files are not touched here: their paths are collected
 * and handed back to the caller. The deletions run inside a write, and songs are settled before
 * their album row goes.
 */
#include "database/daos/library_dao.h"

#include "common/local_audio_file.h"
#include "database/daos/library_dao_internal.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/column_codec.h"

namespace tarlo {

using namespace library_dao_detail;

namespace {

// A star or a rating is enough to keep a song, even if no other table refers to it.
constexpr char kStarredOrRatedSql[] =
    "SELECT id FROM songs WHERE id IN (SELECT value FROM json_each(?)) "
    "AND (starred IS NOT NULL OR user_rating IS NOT NULL) ORDER BY id";
// What else still needs a song, one EXISTS per table.
constexpr char kReferencedSql[] =
    "SELECT DISTINCT s.id FROM songs s WHERE s.id IN (SELECT value FROM json_each(?)) AND ("
    "EXISTS (SELECT 1 FROM play_history h WHERE h.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM play_queue_items q WHERE q.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM playlist_songs p WHERE p.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM download_queue d WHERE d.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM match_flow_songs m WHERE m.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM scrobble_queue sq WHERE sq.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM listenbrainz_feedback_queue f WHERE f.song_id = s.id) OR "
    "EXISTS (SELECT 1 FROM star_sync_queue st WHERE st.item_type = 'song' AND st.item_id = s.id) OR "
    "EXISTS (SELECT 1 FROM library_sync_local_mutations lm WHERE lm.entity_type = 'song' AND lm.entity_id = s.id)"
    ") ORDER BY s.id";
constexpr char kCachedTracksOfSql[] =
    "SELECT * FROM cached_tracks WHERE song_id IN (SELECT value FROM json_each(?)) ORDER BY song_id";
// Clearing album_id takes the song out of reach of kSongsOfAlbumsSql, and the stamp in
// server_deleted_at makes later runs of resolveRemovedSongs pass it over.
constexpr char kDetachSongsSql[] =
    "UPDATE songs SET album_id = NULL, artist_id = NULL, server_deleted_at = ?, "
    "catalog_availability = 'confirmedMissing' WHERE id IN (SELECT value FROM json_each(?))";
// In this order: the song's own rows first, the song last.
constexpr const char* kDeleteSongRowsSql[] = {
    "DELETE FROM cached_tracks WHERE song_id IN (SELECT value FROM json_each(?))",
    "DELETE FROM download_queue WHERE song_id IN (SELECT value FROM json_each(?))",
    "DELETE FROM external_lyrics_cache WHERE song_id IN (SELECT value FROM json_each(?))",
    "DELETE FROM match_flow_songs WHERE song_id IN (SELECT value FROM json_each(?))",
    "DELETE FROM songs WHERE id IN (SELECT value FROM json_each(?))",
};
constexpr char kSongsOfAlbumsSql[] =
    "SELECT * FROM songs WHERE album_id IN (SELECT value FROM json_each(?)) ORDER BY id";
constexpr char kDeleteAlbumsSql[] = "DELETE FROM albums WHERE id IN (SELECT value FROM json_each(?))";
constexpr char kDeleteArtistsSql[] = "DELETE FROM artists WHERE id IN (SELECT value FROM json_each(?))";

// The statement must take exactly one parameter, the JSON list of ids, and return the id in its
// first column.
QStringList idsOf(Connection& connection, const char* sql, const QStringList& ids)
{
    Statement select = connection.prepare(QString::fromLatin1(sql));
    select.bindText(1, jsonIdList(ids));
    QStringList found;
    while (select.step() == StepResult::Row) {
        found.append(select.columnText(0));
    }
    return found;
}

// A permanent download keeps its song while its file is there, and also
// while the storage it lives on is not there at all (a drive that is not
// mounted): deleting the row then would orphan the file for good.
bool keepsSong(const CachedTracksTableData& row)
{
    // An unfinished download or another cache type does not hold the song, so the state of its
    // file is not even asked for.
    if (row.cacheType != CacheType::permanent || row.downloadStatus != DownloadStatus::complete) {
        return false;
    }
    const LocalAudioFileState state = localAudioFileState(row.filePath, row.storageKind);
    return state == LocalAudioFileState::usable || state == LocalAudioFileState::storageUnavailable;
}

} // namespace

namespace library_dao_detail {

// Joins two tests into one set: starred or rated, and named by another table. A song that meets
// both appears once, and an empty list runs no statement.
QSet<QString> referencedSongIds(Connection& connection, const QStringList& songIds)
{
    QSet<QString> result;
    if (songIds.isEmpty()) {
        return result;
    }
    for (const QString& id : idsOf(connection, kStarredOrRatedSql, songIds)) {
        result.insert(id);
    }
    // The second query probes many tables for each song, so it gets the ids in slices of its own
    // size, while the first takes the list whole.
    for (const QStringList& slice : slices(songIds, LibraryDao::kReferenceSlice)) {
        for (const QString& id : idsOf(connection, kReferencedSql, slice)) {
            result.insert(id);
        }
    }
    return result;
}

// Example with songs a, b and c: a has a usable permanent download, b is in a playlist, c has
// neither. Then a and b are detached, c is deleted, retainedSongIds holds just b, and the paths of
// c's cached files go to deferredCacheFiles.
RetainedServerSongsResult resolveRemovedSongs(Connection& connection, const QList<SongsTableData>& songs,
                                              const QDateTime& now)
{
    QStringList listed;
    for (const SongsTableData& song : songs) {
        // A song that already has a deletion time was settled before; skipping it keeps that first
        // time.
        if (!song.serverDeletedAt) {
            listed.append(song.id);
        }
    }
    // Without this a song given twice could be reported twice in retainedSongIds.
    listed = distinctIds(listed);
    RetainedServerSongsResult result;
    for (const QStringList& slice : slices(listed)) {
        // Read before anything is deleted, because the rows serve twice: to find the downloads
        // that hold a song, and to supply the file paths once it is known which songs go.
        const QList<CachedTracksTableData> cached =
            dao::allRows<CachedTracksTable>(connection, QString::fromLatin1(kCachedTracksOfSql), {jsonIdList(slice)});
        QSet<QString> downloaded;
        for (const CachedTracksTableData& row : cached) {
            if (keepsSong(row)) {
                downloaded.insert(row.songId);
            }
        }
        // Downloaded songs stay in any case, so only the others are checked for references.
        QStringList candidates;
        for (const QString& id : slice) {
            if (!downloaded.contains(id)) {
                candidates.append(id);
            }
        }
        const QSet<QString> referenced = referencedSongIds(connection, candidates);
        QStringList keep;
        QStringList remove;
        for (const QString& id : slice) {
            if (downloaded.contains(id)) {
                keep.append(id);
            } else if (referenced.contains(id)) {
                keep.append(id);
                // Reports songs held by a reference alone; those held by a download are kept
                // without being listed.
                result.retainedSongIds.append(id);
            } else {
                remove.append(id);
            }
        }
        if (!keep.isEmpty()) {
            executeStatement(connection, QString::fromLatin1(kDetachSongsSql),
                             {dateTimeToSeconds(now), jsonIdList(keep)});
        }
        if (remove.isEmpty()) {
            // Ends this slice only; later slices may still have songs to delete.
            continue;
        }
        const QSet<QString> removing(remove.begin(), remove.end());
        // Takes the path of every cached row of a deleted song, whatever its type or status. After
        // the deletes below, the paths could no longer be read from the table.
        for (const CachedTracksTableData& row : cached) {
            if (removing.contains(row.songId)) {
                result.deferredCacheFiles.append(row.filePath);
            }
        }
        const SqlParams params{jsonIdList(remove)};
        for (const char* sql : kDeleteSongRowsSql) {
            executeStatement(connection, QString::fromLatin1(sql), params);
        }
    }
    return result;
}

} // namespace library_dao_detail

QCoro::Task<RetainedServerSongsResult> LibraryDao::resolveRemovedServerSongs(QList<SongsTableData> songs)
{
    // Also true for an empty list, so a call with nothing left to settle returns without starting
    // a write.
    if (std::none_of(songs.begin(), songs.end(), [](const SongsTableData& s) { return !s.serverDeletedAt; })) {
        co_return {};
    }
    auto write = [songs](Connection& connection) {
        return resolveRemovedSongs(connection, songs, QDateTime::currentDateTime());
    };
    co_return co_await runWrite(std::move(write));
}

QCoro::Task<QSet<QString>> LibraryDao::getReferencedSongIds(QStringList songIds)
{
    if (songIds.isEmpty()) {
        co_return {};
    }
    auto read = [songIds](Connection& connection) { return referencedSongIds(connection, songIds); };
    co_return co_await runRead(std::move(read));
}

// Returns the cached files of the deleted songs. The ids of songs kept by a reference are not
// passed on.
QCoro::Task<QStringList> LibraryDao::deleteAlbums(QStringList albumIds)
{
    const QStringList ids = nonBlankIds(albumIds);
    if (ids.isEmpty()) {
        co_return {};
    }
    auto write = [ids](Connection& connection) {
        // Taken once, so all songs detached by this call carry the same deletion time, whichever
        // slice they fall in.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList files;
        for (const QStringList& slice : slices(ids)) {
            const QList<SongsTableData> songs =
                dao::allRows<SongsTable>(connection, QString::fromLatin1(kSongsOfAlbumsSql), {jsonIdList(slice)});
            // Has to precede the album delete: the songs are found through album_id, and the kept
            // ones must be detached before their album's row is gone.
            files.append(resolveRemovedSongs(connection, songs, now).deferredCacheFiles);
            executeStatement(connection, QString::fromLatin1(kDeleteAlbumsSql), {jsonIdList(slice)});
        }
        return files;
    };
    co_return co_await runWrite(std::move(write));
}

// Its statement names the artists table alone. Unlike deleteAlbums, it does not settle the songs
// first, so a caller that wants them kept or removed by those rules must do that beforehand.
QCoro::Task<void> LibraryDao::deleteArtists(QStringList artistIds)
{
    const QStringList ids = distinctIds(trimmedIds(artistIds));
    if (ids.isEmpty()) {
        co_return;
    }
    auto write = [ids](Connection& connection) {
        for (const QStringList& slice : slices(ids)) {
            executeStatement(connection, QString::fromLatin1(kDeleteArtistsSql), {jsonIdList(slice)});
        }
    };
    co_await runWrite(std::move(write));
}

} // namespace tarlo
