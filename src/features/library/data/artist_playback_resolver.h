#pragma once

#include "database/daos/library_dao.h"
#include "database/rules/library_sync_run_rules.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_state.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// What of an artist can be played now, in playing order.
struct ArtistPlaybackSelection {
    QList<SongsTableData> songs;
    int totalAlbums = 0;
    int completedAlbums = 0;
    QSet<QString> unresolvedAlbumIds;
    bool metadataComplete = false;
    bool offline = false;
    QSet<QString> unavailableSongIds;

    ArtistPlaybackSelection withUnavailableSongs(const QList<SongsTableData>& rows) const;
    ArtistPlaybackSelection copyWithSongs(QList<SongsTableData> rows) const;
};

struct ArtistPlaybackProgress {
    int completedAlbums = 0;
    int totalAlbums = 0;
    bool operator==(const ArtistPlaybackProgress&) const = default;
};

// The albums whose songs the snapshot holds in full.
QSet<QString> completeAlbumIds(const ArtistPlaybackSnapshot& snapshot);

// Whether a stored path lies inside one of the roots (after resolving links
// where the file exists); a path read back from a row is never trusted.
bool pathInsideRoots(const QString& path, const QStringList& roots);

// The roots as written and with their links resolved, worked out once for
// the many paths of one check.
class StorageRoots {
public:
    explicit StorageRoots(const QStringList& roots);
    bool contains(const QString& path) const;

private:
    struct Root {
        QString written;
        QString resolved; // empty when the root does not exist
    };
    QList<Root> roots_;
};

// Gathers an artist's songs from the library mirror while completing its
// albums by targeted syncs, publishing growing selections. It keeps nothing
// between calls.
class ArtistPlaybackResolver {
public:
    using IsCurrent = std::function<bool()>;
    using OnProgress = std::function<void(ArtistPlaybackProgress)>;
    using OnSelection = std::function<QCoro::Task<void>(ArtistPlaybackSelection)>;

    std::function<QCoro::Task<ArtistPlaybackSnapshot>(QString artistId)> loadSnapshot;
    std::function<QCoro::Task<AlbumPlaybackData>(QString albumId)> loadAlbum;
    std::function<QCoro::Task<LibrarySyncState>(LibrarySyncTarget target)> syncTarget;
    std::function<bool()> canSync;
    std::function<bool()> isOffline;
    // The ids of the songs with a complete, usable local copy: one read for
    // every song of a publication.
    std::function<QCoro::Task<QSet<QString>>(QList<SongsTableData> songs)> playableOffline;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::chrono::milliseconds publishInterval{1000};

    // The last published selection, or none once isCurrent turned false.
    QCoro::Task<std::optional<ArtistPlaybackSelection>> resolve(QString artistId, IsCurrent isCurrent,
                                                                OnProgress onProgress, OnSelection onSelection) const;
};

} // namespace tarlo
