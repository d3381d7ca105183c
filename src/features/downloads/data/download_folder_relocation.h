#pragma once

#include "common/error_description.h"
#include "database/tables/cached_tracks_table.h"
#include "features/downloads/domain/download_root_identity.h"

#include <QSet>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

// A second maintenance action while one runs.
class DownloadMaintenanceBusyError : public std::logic_error, public NamedError {
public:
    DownloadMaintenanceBusyError();
    const char* typeName() const override { return "StateError"; }
};

// A recovery relocation that ends because the service stopped or started
// again; the next start picks the work up.
class RelocationCancelled : public std::runtime_error, public NamedError {
public:
    RelocationCancelled();
    const char* typeName() const override { return "RecoveryCancelled"; }
};

// Which permanent files a relocation moves, and where to.
struct PermanentRelocation {
    bool customFolderEnabled = false;
    std::optional<QString> customFolderPath;
    // Files already inside the target root stay where they are.
    bool keepInsideTarget = false;
    // Only files inside the application storage root are moved.
    bool applicationStorageOnly = false;
    QString targetRoot;
    bool keepServerDeleted = false;
    QSet<QString> leaveSongIds;
    // Set for recovery: the relocation ends once the service's generation moves on.
    std::optional<quint64> recoveryGeneration;
    // On a failure every file moved so far goes back with its old row.
    bool rollbackOnFailure = false;
};

// One file moved by a relocation, for the rollback.
struct RelocatedFile {
    CachedTracksTableData before;
    QString storedFormat;
    QString targetPath;
};

// Moves a file and never replaces another one: the rename refuses a taken
// target, and across file systems the file is copied to
// "<target>.tarlo-part", flushed and compared with the source (size and
// SHA-256) before it takes the target's name and the source goes. A target
// that is the source itself is done already. On any failure the source is
// where it was and no copy is left; throws FileSystemException.
void moveFileKeepingSource(const QString& source, const QString& target, bool missingIsOk = false);
// The file and its ".mime" companion (a missing companion is fine), the
// target's folders created first; when the companion cannot follow, the
// file goes back.
void movePermanentFile(const QString& source, const QString& target);
// Deletes the empty folders from start upwards, never root itself nor
// anything outside it; stops quietly on the first folder with an entry or
// on an error.
void pruneEmptyFolders(const QString& start, const QString& root);
// The path lies strictly inside the root as given, or once its links are
// resolved.
bool rootContains(const DownloadRootIdentity& root, const QString& path);

} // namespace tarlo
