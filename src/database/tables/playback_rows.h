#pragma once

#include "database/tables/local_radio_stations_table.h"
#include "database/tables/play_history_table.h"
#include "database/tables/play_queue_items_table.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/playlists_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// How the writers keep the saved queue, the play history, the recent
// searches, the playlists and the radio stations. Each call is one
// transaction where it writes more than one statement.

inline constexpr qint64 kPlayQueueId = 1;
inline constexpr int kRecentSearchLimit = 20;

struct SavedQueueItem {
    QString songId;
    // The item's place in the unshuffled order, while shuffled.
    std::optional<qint64> originalOrder;
    bool operator==(const SavedQueueItem&) const = default;
};

struct SavedPlaybackState {
    std::optional<qint64> currentIndex;
    ShuffleMode shuffleMode = ShuffleMode::off;
    RepeatMode repeatMode = RepeatMode::off;
    qint64 positionMs = 0;
    bool operator==(const SavedPlaybackState&) const = default;
};

// The position the engine reports in microseconds, as stored.
qint64 storedPositionMs(qint64 positionMicroseconds);

// Row 1 and its items numbered from 0 in queue order.
void saveQueue(Connection& connection, const SavedPlaybackState& state, const QList<SavedQueueItem>& items,
               const QDateTime& now);
// Row 1 only; the items stay.
void savePlaybackState(Connection& connection, const SavedPlaybackState& state, const QDateTime& now);
void clearQueue(Connection& connection);

struct RestoredQueue {
    PlayQueueTableData queue;
    // In sort order; items whose song row is missing are left out.
    QList<PlayQueueItemsTableData> items;
    QList<SongsTableData> songs;
};
// Fails with RowReadException when a stored mode word names no mode.
std::optional<RestoredQueue> restoreQueue(Connection& connection);

// One row per song and second: a second play within the same second is dropped.
void recordPlay(Connection& connection, const QString& songId, const QDateTime& now);
void recordRecentSearch(Connection& connection, const QString& query, const QDateTime& now);
// Newest first, at most kRecentSearchLimit.
QStringList recentSearches(Connection& connection);

// Inserts or updates the station by id; without an id it gets "local:" and
// a new random UUID. Returns the id.
QString saveRadioStation(Connection& connection, const std::optional<QString>& id, const QString& name,
                         const QString& streamUrl, const std::optional<QString>& homePageUrl);
// By name, without regard to case.
QList<LocalRadioStationsTableData> radioStations(Connection& connection);
QString newLocalId();

// A playlist counts as the user's own when it is local, or when it is not
// read-only, its owner is absent or the user (any case), and it was not
// auto-imported.
bool isOwnPlaylist(const PlaylistsTableData& playlist, const QString& userName);

} // namespace tarlo
