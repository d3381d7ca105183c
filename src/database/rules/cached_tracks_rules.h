#pragma once

#include "database/tables/cached_tracks_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// The format word of a rolling-cache file: what the playback source
// reported, else "transcoded" for a transcoded stream, else the file's
// extension, else "bin".
QString rollingCacheFormat(const std::optional<QString>& reportedFormat, bool transcoded, const QString& filePath);

struct CachedFile {
    QString songId;
    QString filePath;
    QString storageKind = QStringLiteral("filesystem");
    qint64 fileSize = 0;
    QString format;
    std::optional<qint64> bitRate;
};
// A rolling-cache file; a song with a permanent row keeps it and only
// moves its last use. One transaction.
void registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now);
// A finished download, an import or a re-adopted file: a permanent row
// that replaces a rolling one.
void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now);

} // namespace tarlo
