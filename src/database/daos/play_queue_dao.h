#pragma once

#include "database/rules/play_queue_rules.h"
#include "database/tables/database_table_list.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/songs_table.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;

struct PlayQueueEntry {
    std::optional<qint64> originalOrder;
    SongsTableData song;
    bool operator==(const PlayQueueEntry&) const = default;
};

struct SavedQueueResult {
    // Requested ids without a songs row: left out, the others were saved.
    QStringList unknownSongIds;
    // The current index as stored (moved to follow the entries left out).
    std::optional<qint64> storedCurrentIndex;
};

// The one saved play queue (play_queue row 1 and its items) that the next
// start restores. No watches.
class PlayQueueDao {
public:
    explicit PlayQueueDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const PlayQueueTable& playQueueTable() const;
    const PlayQueueItemsTable& playQueueItemsTable() const;
    const SongsTable& songsTable() const;

    // Replaces the saved queue, state and entries, in one transaction. An id
    // whose song row is gone is left out and reported instead of failing the
    // whole save; the current index and the unshuffled places then follow
    // the entries that remain. originalOrders, when given, has one place per
    // song id.
    QCoro::Task<SavedQueueResult> saveQueue(std::optional<qint64> currentIndex,
                                            std::optional<QList<std::optional<qint64>>> originalOrders,
                                            qint64 positionMs, RepeatMode repeatMode, ShuffleMode shuffleMode,
                                            QStringList songIds);
    // The state row alone; entries stay.
    QCoro::Task<void> saveQueueState(std::optional<qint64> currentIndex, qint64 positionMs, RepeatMode repeatMode,
                                     ShuffleMode shuffleMode);
    QCoro::Task<std::optional<PlayQueueTableData>> getQueueState();
    QCoro::Task<void> clearQueue();
    // In queue order; entries whose song is gone do not appear.
    QCoro::Task<QList<SongsTableData>> getQueueSongs();
    QCoro::Task<QList<PlayQueueEntry>> getQueueEntries();

private:
    TarloDatabase& database_;
};

} // namespace tarlo
