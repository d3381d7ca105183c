#pragma once

#include "database/tables/cached_tracks_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// Paths read back from cached_tracks are only trusted inside the folders the
// player writes audio to (the rolling cache and the download roots).

// The real path (links followed) of an existing file or folder that lies
// inside one of the roots, also resolved; none otherwise, and none for an
// empty root list.
std::optional<QString> resolveInsideRoots(const QString& path, const QStringList& roots);

struct CachedFileDeletion {
    int deleted = 0;
    // Stored paths outside every root (or links that lead out): left alone.
    QStringList refused;
};
// Deletes each distinct stored path, and its ".mime" and ".part" companions,
// once its real path lies inside a root. Missing files and file-system
// errors are skipped.
CachedFileDeletion deleteCachedFiles(const QStringList& paths, const QStringList& roots);

enum class CachedFileState {
    present,
    // The file is gone while the folder it was under is there.
    missing,
    // Its root (a custom folder on a drive that is not mounted, say) is not
    // there at all: nothing can be told about the file, so its row stays.
    rootUnavailable,
};
CachedFileState cachedFileState(const CachedTracksTableData& row, const QStringList& downloadRoots);

struct PermanentFileCheck {
    QList<CachedTracksTableData> missing;
    QList<CachedTracksTableData> rootUnavailable;
};
// The permanent rows whose file is not there, split by whether that can be
// told; only `missing` may have its rows removed.
PermanentFileCheck checkPermanentFiles(const QList<CachedTracksTableData>& rows, const QStringList& downloadRoots);

} // namespace tarlo
