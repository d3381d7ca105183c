#pragma once

#include "database/tables/cached_tracks_table.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

class Connection;

// The format word of a rolling-cache file: the format the engine resolved
// for the stream ("transcoded" for a transcode of unknown format), trimmed,
// else the file's last extension, else "bin".
QString cachedFileFormat(const std::optional<QString>& resolvedFormat, const QString& filePath);

struct CachedFile {
    QString songId;
    QString filePath;
    AudioStorageKind storageKind = AudioStorageKind::filesystem;
    qint64 fileSize = 0;
    QString format;
    std::optional<qint64> bitRate;
};
// A rolling-cache file, stored under the song's current id (its identity
// aliases followed); a song with a permanent row keeps it and only moves its
// last use. One transaction. A file that holds a server error answer instead
// of audio is deleted with its ".mime" companion and no row is written;
// returns whether a row was written or touched.
bool registerRollingCacheFile(Connection& connection, const CachedFile& file, const QDateTime& now);
// A finished download, an import or a re-adopted file: a permanent row
// that replaces a rolling one.
void registerPermanentFile(Connection& connection, const CachedFile& file, const QDateTime& now);

// Inserts the row, or rewrites every column of the song's stored row.
void writeCachedTrack(Connection& connection, const CachedTracksTableData& row);
// A permanent download moved to newPath: the row is written again as a
// "filesystem" permanent row with its download status, size and bit rate
// kept, the given format and the current time as its last use.
void relocateCachedTrack(Connection& connection, const CachedTracksTableData& before, const QString& newPath,
                         const QString& storedFormat, const QDateTime& now);
// Changes file_path alone; false when the song has no row.
bool updateCachedTrackPath(Connection& connection, const QString& songId, const QString& newPath);
// A cached file was used: last_accessed_at alone; false when the song has no row.
bool touchCachedTrack(Connection& connection, const QString& songId, const QDateTime& now);
// The song's cached-track row, if any.
std::optional<CachedTracksTableData> cachedTrackOf(Connection& connection, const QString& songId);

// The song's cached files after its id changed.
struct CachedTrackRemap {
    // The row now stored under the new id, if any.
    std::optional<CachedTracksTableData> kept;
    // Files of the rows that were given up (never the kept row's file): the
    // caller deletes them once the remap has committed.
    QStringList obsoletePaths;
};
// Moves the song's cached file to its new id. When both ids have a row, a
// complete permanent download wins over anything else; otherwise the new
// id's row wins when its file is usable, else the old one. One transaction.
CachedTrackRemap remapCachedTrackSong(Connection& connection, const QString& oldId, const QString& newId);

} // namespace tarlo
