#pragma once

#include "database/tables/albums_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// Keeps the user's own recent star and rating changes from being
// overwritten by a sync snapshot of the server's (possibly older) view.
// Keys are the entity type, ":" and the id ("song:abc").
struct SnapshotWriteGuard {
    using Starred = Value<std::optional<QDateTime>>;

    QSet<QString> localStarKeys;
    QSet<QString> localRatingKeys;
    // Star changes still waiting to be sent: the starred time to show, or
    // nothing for an unstar.
    QHash<QString, std::optional<QDateTime>> queuedStars;

    Starred starredValue(const QString& entityType, const QString& entityId, const Starred& starred) const;
    // The change set's id must be present.
    SongsTableCompanion guardSong(SongsTableCompanion change) const;
    AlbumsTableCompanion guardAlbum(AlbumsTableCompanion change) const;

    bool operator==(const SnapshotWriteGuard&) const = default;
};

// Fills the guard for a snapshot that began at `since` (without it, only
// the queued star and rating actions count). Read-only.
SnapshotWriteGuard loadSnapshotWriteGuard(Connection& connection, const std::optional<QDateTime>& since);

} // namespace tarlo
