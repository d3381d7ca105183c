#pragma once

// Library writes at the edges of the catalogue and the library's lyrics and
// album-information caches. They are operations of the library data-access
// object; each takes the database and, where a caller runs it inside its own
// transaction, that transaction.

#include "database/rules/external_lyrics_cache_rules.h"
#include "database/tables/album_info_cache_table.h"
#include "database/tables/external_lyrics_cache_table.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class Connection;
class DatabaseTransaction;
class TarloDatabase;

namespace library_cache {

// Throws the local catalogue away for a rebuild, keeping every song that
// something local still needs; one transaction.
QCoro::Task<void> resetLibraryCache(TarloDatabase& database);

struct MissingPermanentFile {
    QString title;
    std::optional<QString> artistName;
    std::optional<QString> albumName;
    std::optional<qint64> track;
    std::optional<qint64> discNumber;
    std::optional<QString> recordingMbid;
    std::optional<QString> suffix;
    std::optional<QString> contentType;
    QString filePath;
    qint64 fileSize = 0;
    QString format;
    QString preferredId;
    QString fallbackId;
};
// A downloaded file that matches no library song gets a songs row of its
// own (missing from the server catalogue) and the permanent cache row; a
// file adopted before gives its song id again. One transaction.
QCoro::Task<QString> adoptMissingPermanentFile(TarloDatabase& database, MissingPermanentFile file);

// "rating" stays "rating"; any other operation records as "star". Runs in
// the caller's transaction.
void recordLocalMutation(Connection& connection, const QString& entityId, const QString& entityType,
                         const QString& operation, const QDateTime& now);
QCoro::Task<void> recordLocalMutation(DatabaseTransaction& transaction, QString entityId, QString entityType,
                                      QString operation);

QCoro::Task<std::optional<QDateTime>> getSongStarredAt(TarloDatabase& database, QString songId);

// Ids trimmed, blanks and repeats dropped; only songs marked present (or
// unmarked) become "suspectedMissing".
QCoro::Task<void> markSongsSuspectedMissing(TarloDatabase& database, QStringList songIds);

// Deletes the song row when the server has deleted it and no device
// playlist holds it.
QCoro::Task<void> purgeServerDeletedSong(TarloDatabase& database, QString songId);

// ---- lyrics and album information ----
QCoro::Task<std::optional<ExternalLyricsCacheTableData>> getExternalLyrics(TarloDatabase& database, QString songId);
// Stored synced lyrics are never replaced by plain ones, an instrumental
// finding or a failure record.
QCoro::Task<void> upsertExternalLyrics(TarloDatabase& database, ExternalLyricsCacheTableData entry);
QCoro::Task<int> resetLyricsFailureBackoff(TarloDatabase& database);
QCoro::Task<std::optional<AlbumInfoCacheTableData>> getAlbumInfoCache(TarloDatabase& database, QString albumId);
// Replaces every column: a text left out is stored as NULL.
QCoro::Task<void> upsertAlbumInfoCache(TarloDatabase& database, AlbumInfoCacheTableData info);

} // namespace library_cache

} // namespace tarlo
