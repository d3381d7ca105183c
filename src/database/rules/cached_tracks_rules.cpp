#include "database/rules/cached_tracks_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"

#include <QFileInfo>

namespace tarlo {

namespace {

void upsertCachedTrack(Connection& connection, const CachedFile& file, CacheType type, const QDateTime& now)
{
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO cached_tracks (song_id, file_path, storage_kind, file_size, format, bit_rate, last_accessed_at, "
        "cache_type, download_status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (song_id) DO UPDATE SET "
        "file_path = excluded.file_path, storage_kind = excluded.storage_kind, file_size = excluded.file_size, "
        "format = excluded.format, bit_rate = excluded.bit_rate, last_accessed_at = excluded.last_accessed_at, "
        "cache_type = excluded.cache_type, download_status = excluded.download_status"));
    upsert.bindText(1, file.songId);
    upsert.bindText(2, file.filePath);
    upsert.bindText(3, file.storageKind);
    upsert.bindInt64(4, file.fileSize);
    upsert.bindText(5, file.format);
    upsert.bindOptional(6, file.bitRate);
    upsert.bindInt64(7, dateTimeToSeconds(now));
    upsert.bindText(8, ColumnCodec<CacheType>::name(type));
    upsert.bindText(9, ColumnCodec<DownloadStatus>::name(DownloadStatus::complete));
    upsert.run();
}

} // namespace

QString rollingCacheFormat(const std::optional<QString>& reportedFormat, bool transcoded, const QString& filePath)
{
    if (reportedFormat && !reportedFormat->trimmed().isEmpty()) {
        return reportedFormat->trimmed();
    }
    if (transcoded) {
        return QStringLiteral("transcoded");
    }
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1).trimmed();
    return extension.isEmpty() ? QStringLiteral("bin") : extension;
}

void registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    Transaction transaction(connection);
    Statement touch = connection.prepare(QStringLiteral(
        "UPDATE cached_tracks SET last_accessed_at = ? WHERE song_id = ? AND cache_type = 'permanent'"));
    touch.bindInt64(1, dateTimeToSeconds(now));
    touch.bindText(2, file.songId);
    touch.run();
    if (connection.changes() == 0) {
        upsertCachedTrack(connection, file, CacheType::rolling, now);
    }
    transaction.commit();
}

void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now)
{
    upsertCachedTrack(connection, file, CacheType::permanent, now);
}

} // namespace tarlo
