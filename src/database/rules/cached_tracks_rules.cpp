/*
 * Maintains the cached_tracks table, which holds one row per song id for its audio file. Rolling
 * files are checked for error responses and never take the place of a permanent row, while
 * permanent files overwrite whatever row is there. remapCachedTrackSong() merges the rows of two
 * song ids into one and returns the paths that lost their row, leaving those files on disk.
 * Several functions read connection.changes() to learn whether a row was hit, so no other
 * statement may run between the update and that call.
 */
#include "database/rules/cached_tracks_rules.h"

#include "common/app_logger.h"
#include "database/rules/entity_identity_aliases_rules.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/subsonic_error_payload.h"
#include "database/tables/database_tables.h"

#include <QFile>
#include <QFileInfo>

namespace tarlo {

namespace {

void upsertCachedTrack(Connection& connection, const CachedFile& file, CacheType type, const QDateTime& now)
{
    // A new rolling file over a rolling row keeps the row's storage kind,
    // and its bit rate when the stream reported none.
    CachedStatement upsert = connection.cached(
        type == CacheType::rolling
            ? QStringLiteral(
                  "INSERT INTO cached_tracks (song_id, file_path, storage_kind, file_size, format, bit_rate, "
                  "last_accessed_at, cache_type, download_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                  "(song_id) DO UPDATE SET file_path = excluded.file_path, file_size = excluded.file_size, "
                  "format = excluded.format, bit_rate = COALESCE(excluded.bit_rate, cached_tracks.bit_rate), "
                  "last_accessed_at = excluded.last_accessed_at, cache_type = excluded.cache_type, "
                  "download_status = excluded.download_status")
            : QStringLiteral(
                  "INSERT INTO cached_tracks (song_id, file_path, storage_kind, file_size, format, bit_rate, "
                  "last_accessed_at, cache_type, download_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT "
                  "(song_id) DO UPDATE SET file_path = excluded.file_path, storage_kind = excluded.storage_kind, "
                  "file_size = excluded.file_size, format = excluded.format, bit_rate = excluded.bit_rate, "
                  "last_accessed_at = excluded.last_accessed_at, cache_type = excluded.cache_type, "
                  "download_status = excluded.download_status"));
    upsert->bindText(1, file.songId);
    upsert->bindText(2, file.filePath);
    upsert->bindText(3, storedWordOf(file.storageKind));
    upsert->bindInt64(4, file.fileSize);
    upsert->bindText(5, file.format);
    upsert->bindOptional(6, file.bitRate);
    upsert->bindInt64(7, dateTimeToSeconds(now));
    upsert->bindText(8, ColumnCodec<CacheType>::name(type));
    // Both register functions store the row as complete, and isCompletePermanent() and
    // hasUsableCacheFile() rely on that status later.
    upsert->bindText(9, ColumnCodec<DownloadStatus>::name(DownloadStatus::complete));
    upsert->run();
}

} // namespace

// A non-blank resolved format wins, trimmed. Otherwise the text after the last dot of the file
// name is used: "a.tar.gz" gives "gz", while "track" and "track." give "bin".
QString cachedFileFormat(const std::optional<QString>& resolvedFormat, const QString& filePath)
{
    if (resolvedFormat && !resolvedFormat->trimmed().isEmpty()) {
        return resolvedFormat->trimmed();
    }
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).trimmed();
    return extension.isEmpty() ? QStringLiteral("bin") : extension;
}

bool registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    // The file is examined before the transaction begins, so a discarded one leaves the table
    // untouched. The ".mime" file beside it is removed with it.
    const QFileInfo info(file.filePath);
    if (info.isFile() && isErrorResponseFile(file.filePath, info.size())) {
        QFile::remove(file.filePath);
        QFile::remove(file.filePath + QStringLiteral(".mime"));
        AppLogger::warning(QStringLiteral("Discarded a server error response cached as audio for song=") + file.songId
                           + QStringLiteral("."));
        return false;
    }
    JoinedTransaction transaction(connection);
    CachedFile current = file;
    // Resolved before both statements, so that the touch and the upsert address the same song id.
    current.songId = resolveIdentityAlias(connection, IdentityKind::song, file.songId);
    // Doubles as the test for a permanent row: if one exists, only its access time changes and the
    // new file's path is not stored. SQLite counts a matched row as changed even when the value
    // stays the same, so zero means there is no permanent row.
    CachedStatement touch = connection.cached(QStringLiteral(
        "UPDATE cached_tracks SET last_accessed_at = ? WHERE song_id = ? AND cache_type = 'permanent'"));
    touch->bindInt64(1, dateTimeToSeconds(now));
    touch->bindText(2, current.songId);
    touch->run();
    if (connection.changes() == 0) {
        upsertCachedTrack(connection, current, CacheType::rolling, now);
    }
    transaction.commit();
    return true;
}

void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    upsertCachedTrack(connection, file, CacheType::permanent, now);
}

void writeCachedTrack(Connection& connection, const CachedTracksTableData& row)
{
    TableWriter(connection).upsert(tablesOf(connection).cachedTracksTable(), row.toCompanion());
}

void relocateCachedTrack(Connection& connection, const CachedTracksTableData& before, const QString& newPath,
                         const QString& storedFormat, const QDateTime& now)
{
    // Columns not set here, such as the song id, size and bit rate, come from `before`. It should
    // be a current read of the row, as the write would put older values back.
    CachedTracksTableData moved = before;
    moved.filePath = newPath;
    moved.format = storedFormat;
    moved.storageKind = AudioStorageKind::filesystem;
    moved.cacheType = CacheType::permanent;
    moved.lastAccessedAt = now;
    writeCachedTrack(connection, moved);
}

bool updateCachedTrackPath(Connection& connection, const QString& songId, const QString& newPath)
{
    CachedStatement update = connection.cached(QStringLiteral("UPDATE cached_tracks SET file_path = ? WHERE song_id = ?"));
    update->bindText(1, newPath);
    update->bindText(2, songId);
    update->run();
    // False when the song has no row; nothing is inserted then.
    return connection.changes() > 0;
}

bool touchCachedTrack(Connection& connection, const QString& songId, const QDateTime& now)
{
    Statement update =
        connection.prepare(QStringLiteral("UPDATE cached_tracks SET last_accessed_at = ? WHERE song_id = ?"));
    update.bindInt64(1, dateTimeToSeconds(now));
    update.bindText(2, songId);
    update.run();
    return connection.changes() > 0;
}

std::optional<CachedTracksTableData> cachedTrackOf(Connection& connection, const QString& songId)
{
    CachedStatement select = connection.cached(QStringLiteral("SELECT * FROM cached_tracks WHERE song_id = ? LIMIT 1"));
    select->bindText(1, songId);
    return rule_sql::readOptionalRow<CachedTracksTable>(*select);
}

namespace {

bool isCompletePermanent(const std::optional<CachedTracksTableData>& row)
{
    return row && row->cacheType == CacheType::permanent && row->downloadStatus == DownloadStatus::complete;
}

// Files in a phone's storage tree cannot be checked from here.
bool hasUsableCacheFile(const std::optional<CachedTracksTableData>& row)
{
    if (!row || row->downloadStatus != DownloadStatus::complete || row->fileSize < 1) {
        return false;
    }
    if (row->storageKind == AudioStorageKind::androidSaf || row->filePath.startsWith(QLatin1String("content://"))) {
        return false;
    }
    const QFileInfo info(row->filePath);
    return info.isFile() && info.size() > 0;
}

// A complete permanent row beats any other. If both or neither are that, the new row wins when its
// file is usable, then the old row when its file is usable or there is no new row, and else the
// new row. So an unfinished permanent new row loses to a complete rolling old row whose file
// exists. The result is a reference to one of the arguments, so both must outlive it.
const std::optional<CachedTracksTableData>& chooseCachedTrack(const std::optional<CachedTracksTableData>& oldRow,
                                                              const std::optional<CachedTracksTableData>& newRow)
{
    const bool oldPermanent = isCompletePermanent(oldRow);
    if (oldPermanent != isCompletePermanent(newRow)) {
        return oldPermanent ? oldRow : newRow;
    }
    if (hasUsableCacheFile(newRow)) {
        return newRow;
    }
    if (hasUsableCacheFile(oldRow) || !newRow) {
        return oldRow;
    }
    return newRow;
}

} // namespace

CachedTrackRemap remapCachedTrackSong(Connection& connection, const QString& oldId, const QString& newId)
{
    CachedTrackRemap result;
    if (oldId == newId) {
        result.kept = cachedTrackOf(connection, newId);
        return result;
    }
    JoinedTransaction transaction(connection);
    const std::optional<CachedTracksTableData> oldRow = cachedTrackOf(connection, oldId);
    const std::optional<CachedTracksTableData> newRow = cachedTrackOf(connection, newId);
    // Past this point at least one row exists, and chooseCachedTrack() then returns one that is
    // set.
    if (!oldRow && !newRow) {
        return result;
    }
    const std::optional<CachedTracksTableData>& kept = chooseCachedTrack(oldRow, newRow);
    // Both rows go before the kept one is written under the new id, so nothing stays under the old
    // id and no column of the losing row survives.
    CachedStatement remove = connection.cached(QStringLiteral("DELETE FROM cached_tracks WHERE song_id IN (?, ?)"));
    remove->bindText(1, oldId);
    remove->bindText(2, newId);
    remove->run();
    if (kept) {
        // A copy gets the new id; `kept` still refers to the row as it was read, which the
        // comparison below needs.
        result.kept = kept->copyWith({.songId = newId});
        writeCachedTrack(connection, *result.kept);
    }
    // Lists the path of the losing row, unless the kept row uses the same file, which must not be
    // reported as obsolete. With the old row at /a.mp3 kept and the new one at /b.mp3, the list is
    // /b.mp3; with both at /a.mp3 it is empty.
    for (const auto* row : {&oldRow, &newRow}) {
        if (*row && (!kept || **row != *kept) && (!kept || (*row)->filePath != kept->filePath)
            && !result.obsoletePaths.contains((*row)->filePath)) {
            result.obsoletePaths.append((*row)->filePath);
        }
    }
    transaction.commit();
    return result;
}

} // namespace tarlo
