#pragma once

#include "database/tables/play_queue_items_table.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr qint64 kPlayQueueId = 1;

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
// Fails with EnumNameException when a stored mode word names no mode.
std::optional<RestoredQueue> restoreQueue(Connection& connection);

} // namespace tarlo
