#pragma once

#include "database/tables/library_sync_local_mutations_table.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr char kMutationUpsert[] = "upsert";
inline constexpr char kMutationStar[] = "star";
inline constexpr char kMutationRating[] = "rating";

// Replaces the row of (entity type, entity id, operation) with a new one
// stamped now, so each combination keeps only its latest change. Runs in the
// caller's transaction (the one that changes the entity) or in its own.
qint64 recordLocalMutation(Connection& db, const QString& entityType, const QString& entityId,
                           const QString& operation, const QDateTime& now);

// The largest change number so far (0 for an empty table); taken before a
// fetch of the server's playlists.
qint64 localMutationWatermark(Connection& db);

// Playlists written locally after the watermark was taken.
QSet<QString> playlistsWrittenAfter(Connection& db, qint64 watermark);

// The ids of "artist", "album" and "song" entities changed by the operation
// ("star" or "rating") at or after the snapshot start, by entity type.
// Without a start time nothing is protected.
QHash<QString, QSet<QString>> protectedEntityIds(Connection& db, const QString& operation,
                                                 const std::optional<QDateTime>& snapshotStartedAt);
// The same as "type:id" keys.
QSet<QString> protectedEntityKeys(Connection& db, const QString& operation,
                                  const std::optional<QDateTime>& snapshotStartedAt);

// Deletes the rows of the given playlists (when they are deleted).
int deletePlaylistMutations(Connection& db, const QStringList& playlistIds);
// A song, album or artist got a new id on the server: its rows follow it.
int remapMutationEntity(Connection& db, const QString& entityType, const QString& oldId, const QString& newId);
// Sign-out and the server data reset. Returns the rows deleted.
int clearLocalMutations(Connection& db);

} // namespace tarlo
