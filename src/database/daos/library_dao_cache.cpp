/*
 * Does the DAO's work on cached and local data: resetting the library cache, adopting downloaded
 * files, recording local changes, flagging or purging missing songs, and storing lyrics and album
 * info. Methods copy what they need into a job and hand it to runRead or runWrite, so the SQL runs
 * on the connection the job is given. The two methods that flag or purge songs trim their ids
 * first and skip the write when none is left. Adopted files are stored in the form that the reset
 * recognises and keeps.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/rules/external_lyrics_cache_rules.h"

#include "database/daos/dao_support.h"
#include "database/rules/library_sync_local_mutations_rules.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/column_codec.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

// Songs deleted on the server that still have a permanent download; the reset neither deletes them
// nor changes their provisional flag. This is a macro because adjacent string literals are joined
// at compile time, which a named constant would not allow.
#define TARLO_RETAINED_DOWNLOADS                                                                               \
    "SELECT id FROM songs WHERE server_deleted_at IS NOT NULL AND id IN (SELECT song_id FROM cached_tracks " \
    "WHERE cache_type = 'permanent')"

// In this order; each statement leaves the watches of its table to the
// change tracking of the write.
constexpr const char* kResetStatements[] = {
    "DELETE FROM songs WHERE id NOT IN (" TARLO_RETAINED_DOWNLOADS ") "
    "AND id NOT IN (SELECT song_id FROM play_queue_items) "
    "AND id NOT IN (SELECT ps.song_id FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id "
    "WHERE p.is_local = 1) "
    "AND id NOT IN (SELECT song_id FROM play_history) "
    "AND id NOT IN (SELECT song_id FROM scrobble_queue) "
    "AND id NOT IN (SELECT song_id FROM listenbrainz_feedback_queue)",
    "DELETE FROM song_genre_index",
    "UPDATE songs SET is_provisional = 1 WHERE id NOT IN (" TARLO_RETAINED_DOWNLOADS ")",
    "UPDATE songs SET catalog_availability = 'pendingRebuild' WHERE is_external = 0 AND server_deleted_at IS NULL",
    "DELETE FROM albums WHERE id NOT IN (SELECT album_id FROM songs WHERE album_id IS NOT NULL)",
    "DELETE FROM artists WHERE id NOT IN (SELECT artist_id FROM songs WHERE artist_id IS NOT NULL "
    "UNION SELECT artist_id FROM albums WHERE artist_id IS NOT NULL)",
    "UPDATE albums SET is_provisional = 1",
    "UPDATE artists SET is_provisional = 1",
};

#undef TARLO_RETAINED_DOWNLOADS

bool songIdInUse(Connection& connection, const QString& id)
{
    // An id counts as taken when either a song or a cached track holds it. ?1 binds the one value
    // in both places, and a single row settles the question.
    Statement select = connection.prepare(QStringLiteral(
        "SELECT 1 FROM songs WHERE id = ?1 UNION ALL SELECT 1 FROM cached_tracks WHERE song_id = ?1 LIMIT 1"));
    select.bindText(1, id);
    return select.step() == StepResult::Row;
}

} // namespace

QCoro::Task<void> LibraryDao::resetLibraryCache()
{
    auto job = [](Connection& connection) {
        // Songs go first because the later deletes look at what is left: an album survives only
        // with a remaining song, an artist only with a remaining song or album. The NULL filters
        // in those lists matter, as a single NULL in a NOT IN list keeps the test from ever being
        // true, and nothing would be deleted. Surviving albums and artists then become
        // provisional, which lets provisional writes replace them until a catalogue write confirms
        // them.
        for (const char* sql : kResetStatements) {
            connection.execute(QLatin1String(sql));
        }
    };
    co_await runWrite(job);
}

QCoro::Task<QString> LibraryDao::adoptMissingPermanentFile(MissingPermanentFile file)
{
    auto job = [file](Connection& connection) {
        // A file that is already adopted returns its stored song id, so a repeated call adds no
        // second row.
        Statement adopted = connection.prepare(QStringLiteral(
            "SELECT song_id FROM cached_tracks WHERE file_path = ? AND cache_type = 'permanent' LIMIT 1"));
        adopted.bindText(1, file.filePath);
        if (adopted.step() == StepResult::Row) {
            return adopted.columnText(adopted.columnIndex(QStringLiteral("song_id")));
        }
        const QString preferred = file.preferredId.trimmed();
        // The preferred id is used only if it is not blank and neither table holds it. With
        // preferred s1 and fallback f1, a free s1 gives s1, while a taken or blank one gives f1.
        const QString id = preferred.isEmpty() || songIdInUse(connection, preferred) ? file.fallbackId : preferred;
        const QDateTime now = file.adoptedAt.isValid() ? file.adoptedAt : QDateTime::currentDateTimeUtc();
        SongsTableCompanion song = SongsTableCompanion::insert(id, file.title);
        song.artistName = file.artistName;
        song.albumName = file.albumName;
        song.track = file.track;
        song.discNumber = file.discNumber;
        song.recordingMbid = file.recordingMbid;
        song.suffix = file.suffix;
        song.contentType = file.contentType;
        song.size = std::optional<qint64>(file.fileSize);
        // The deletion time together with the permanent track below makes this song a retained
        // download, which resetLibraryCache leaves in place.
        song.serverDeletedAt = std::optional<QDateTime>(now);
        song.catalogAvailability = std::optional<QString>(QStringLiteral("confirmedMissing"));
        TableWriter writer(connection);
        // The song row goes in first, as the cached track refers to its id.
        writer.insert(tablesOf(connection).songsTable(), song);
        writer.insert(tablesOf(connection).cachedTracksTable(),
                      CachedTracksTableCompanion::insert(id, file.filePath, file.fileSize, file.format, now,
                                                         CacheType::permanent, DownloadStatus::complete));
        return id;
    };
    co_return co_await runWrite(job);
}

namespace {

void recordNormalizedMutation(Connection& connection, const QString& entityId, const QString& entityType,
                              const QString& operation, const QDateTime& now)
{
    // Two kinds are recorded: a rating stays a rating, and any other operation becomes a star
    // change, so starring and unstarring share one kind.
    const QString normalized =
        operation == QLatin1String(kMutationRating) ? QString::fromLatin1(kMutationRating)
                                                    : QString::fromLatin1(kMutationStar);
    recordLocalMutation(connection, entityType, entityId, normalized, now);
}

} // namespace

QCoro::Task<void> LibraryDao::recordLocalMutation(QString entityId, QString entityType, QString operation)
{
    auto job = [entityId, entityType, operation](Connection& connection) {
        // The free helper is called because, inside the class, the plain name recordLocalMutation
        // would find this member and not the function that takes a connection.
        recordNormalizedMutation(connection, entityId, entityType, operation, QDateTime::currentDateTimeUtc());
    };
    co_await runWrite(job);
}

QCoro::Task<std::optional<QDateTime>> LibraryDao::getSongStarredAt(QString songId)
{
    auto job = [songId](Connection& connection) -> std::optional<QDateTime> {
        Statement select = connection.prepare(QStringLiteral("SELECT starred FROM songs WHERE id = ? LIMIT 1"));
        select.bindText(1, songId);
        // An unknown song and a song without a star give the same empty result.
        if (select.step() != StepResult::Row) {
            return std::nullopt;
        }
        const int starred = select.columnIndex(QStringLiteral("starred"));
        if (select.columnIsNull(starred)) {
            return std::nullopt;
        }
        return dateTimeFromSeconds(select.columnInt64(starred));
    };
    co_return co_await runRead(job);
}

QCoro::Task<void> LibraryDao::markSongsSuspectedMissing(QStringList songIds)
{
    const QStringList ids = dao::trimmedDistinctIds(songIds);
    if (ids.isEmpty()) {
        co_return;
    }
    auto job = [ids](Connection& connection) {
        // Only songs with no state or with 'present' change, so 'confirmedMissing' and
        // 'pendingRebuild' are never turned back into a suspicion. The ids go slice by slice, each
        // slice as one JSON array in a single bound parameter, all within the same job.
        dao::forEachIdSlice(ids, [&connection](const QStringList& slice) {
            const SqlParams params{dao::jsonIdList(slice)};
            executeStatement(connection,
                             QStringLiteral("UPDATE songs SET catalog_availability = 'suspectedMissing' WHERE id IN "
                                            "(SELECT value FROM json_each(?)) AND (catalog_availability IS NULL OR "
                                            "catalog_availability = 'present')"),
                             params);
        });
    };
    co_await runWrite(job);
}

QCoro::Task<void> LibraryDao::purgeServerDeletedSong(QString songId)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    const SqlParams params{id};
    auto job = [params](Connection& connection) {
        // Deletes only when the song is marked as deleted on the server and no local playlist
        // still uses it. Otherwise the statement matches nothing and the call ends without an
        // error.
        executeStatement(connection, QStringLiteral("DELETE FROM songs WHERE id = ? AND server_deleted_at IS NOT NULL AND id NOT IN (SELECT "
                       "ps.song_id FROM playlist_songs ps JOIN playlists p ON p.id = ps.playlist_id WHERE p.is_local = 1)"),
                         params);
    };
    co_await runWrite(job);
}

QCoro::Task<std::optional<ExternalLyricsCacheTableData>> LibraryDao::getExternalLyrics(QString songId)
{
    auto job = [songId](Connection& connection) {
        const SqlParams params{songId};
        return dao::firstRow<ExternalLyricsCacheTable>(
            connection, QStringLiteral("SELECT * FROM external_lyrics_cache WHERE song_id = ? LIMIT 1"), params);
    };
    co_return co_await runRead(job);
}

QCoro::Task<void> LibraryDao::upsertExternalLyrics(ExternalLyricsCacheTableData entry)
{
    auto job = [entry](Connection& connection) {
        // The time is read when the job runs, not when the call is made, so waiting for the write
        // does not make it older.
        writeExternalLyrics(connection, entry, QDateTime::currentDateTimeUtc());
    };
    co_await runWrite(job);
}

QCoro::Task<int> LibraryDao::resetLyricsFailureBackoff()
{
    auto job = [](Connection& connection) {
        return executeStatement(connection, QLatin1String(kEndLyricsBackoffsSql), {});
    };
    co_return co_await runWrite(job);
}

QCoro::Task<std::optional<AlbumInfoCacheTableData>> LibraryDao::getAlbumInfoCache(QString albumId)
{
    auto job = [albumId](Connection& connection) {
        const SqlParams params{albumId};
        return dao::firstRow<AlbumInfoCacheTable>(
            connection, QStringLiteral("SELECT * FROM album_info_cache WHERE album_id = ? LIMIT 1"), params);
    };
    co_return co_await runRead(job);
}

QCoro::Task<void> LibraryDao::upsertAlbumInfoCache(AlbumInfoCacheTableData info)
{
    // Every member present, so a conflict rewrites the whole row.
    auto job = [change = info.toCompanion()](Connection& connection) {
        TableWriter(connection).upsert(tablesOf(connection).albumInfoCacheTable(), change);
    };
    co_await runWrite(job);
}

} // namespace tarlo
