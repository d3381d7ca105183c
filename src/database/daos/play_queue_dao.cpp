/*
 * Saves the play queue with its state and reads it back. A save first looks up which song ids
 * still have a row, drops the others, shifts the current index and the unshuffled places to fit,
 * and then hands state and entries to the free saveQueue, all in one transaction. Songs and
 * entries are both read through restoreQueue, while the state row can be read and written by
 * itself.
 */
#include "database/daos/play_queue_dao.h"

#include "database/daos/dao_support.h"

#include <algorithm>

namespace tarlo {

namespace {

// Gives the ids that have a songs row. Repeats are removed before slicing, so a song queued many
// times is looked up once, and the slices all add to one set.
QSet<QString> existingSongIds(Connection& connection, const QStringList& ids)
{
    QSet<QString> found;
    QStringList distinct;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            distinct.append(id);
        }
    }
    dao::forEachIdSlice(distinct, [&connection, &found](const QStringList& slice) {
        Statement select =
            connection.prepare(QStringLiteral("SELECT id FROM songs WHERE id IN (SELECT value FROM json_each(?))"));
        // The slice travels as one JSON text, so the statement has a single parameter whatever the
        // number of ids.
        select.bindText(1, dao::jsonIdList(slice));
        const int id = select.columnIndex(QStringLiteral("id"));
        while (select.step() == StepResult::Row) {
            found.insert(select.columnText(id));
        }
    });
    return found;
}

// The places of the kept entries renumbered 0, 1, ... in their old order,
// so the unshuffled order stays a whole sequence.
QList<std::optional<qint64>> compactOrders(const QList<std::optional<qint64>>& orders)
{
    QList<qsizetype> placed;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        if (orders[i]) {
            placed.append(i);
        }
    }
    // Sorts list positions by the place each holds; equal places stay in list order because the
    // sort is stable. Places 5, none, 2, 9 give the positions 0, 2, 3, sorted 2, 0, 3, and so the
    // result 1, none, 0, 2.
    std::stable_sort(placed.begin(), placed.end(), [&orders](qsizetype a, qsizetype b) { return *orders[a] < *orders[b]; });
    // Starts with no place anywhere, so entries that had none before still have none.
    QList<std::optional<qint64>> compact(orders.size());
    for (qsizetype rank = 0; rank < placed.size(); ++rank) {
        compact[placed[rank]] = rank;
    }
    return compact;
}

} // namespace

PlayQueueDao::PlayQueueDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<SavedQueueResult> PlayQueueDao::saveQueue(std::optional<qint64> currentIndex,
                                                      std::optional<QList<std::optional<qint64>>> originalOrders,
                                                      qint64 positionMs, RepeatMode repeatMode,
                                                      ShuffleMode shuffleMode, QStringList songIds)
{
    auto job = [=](Connection& connection) {
        // Covers the lookup as well as the save, so both work on the same state of the songs
        // table.
        JoinedTransaction transaction(connection);
        const QSet<QString> known = existingSongIds(connection, songIds);
        SavedQueueResult result;
        QList<SavedQueueItem> items;
        QList<std::optional<qint64>> keptOrders;
        std::optional<qint64> index;
        for (qsizetype i = 0; i < songIds.size(); ++i) {
            // Must come before the check for unknown songs: items.size() is the place this entry
            // takes if it is kept, or the place of the next kept one if it is not. With ids A, B,
            // C, B unknown and current index 1, the index stays 1 and now means C.
            if (currentIndex && *currentIndex == i) {
                index = items.size();
            }
            if (!known.contains(songIds[i])) {
                // An unknown id is reported once, though it is left out at each place where it
                // occurs.
                if (!result.unknownSongIds.contains(songIds[i])) {
                    result.unknownSongIds.append(songIds[i]);
                }
                continue;
            }
            items.append({songIds[i], std::nullopt});
            // A list of places that is shorter than the ids gives no place to the rest instead of
            // being read past its end.
            keptOrders.append(originalOrders && i < originalOrders->size() ? originalOrders->at(i) : std::nullopt);
        }
        // With nothing left out, the caller's index is stored as given, even one outside the list,
        // which the loop would have left unset. The places are not renumbered either.
        if (result.unknownSongIds.isEmpty()) {
            index = currentIndex;
        } else {
            // The current entry left out: the next one that remains.
            if (index && *index >= items.size()) {
                // The current entry and all after it were left out. With ids A and B, B unknown
                // and current index 1, the index 1 no longer fits one item and becomes 0. With no
                // items left there is no current entry.
                index = items.isEmpty() ? std::nullopt : std::optional<qint64>(items.size() - 1);
            }
            if (originalOrders) {
                keptOrders = compactOrders(keptOrders);
            }
        }
        if (originalOrders) {
            for (qsizetype i = 0; i < items.size(); ++i) {
                items[i].originalOrder = keptOrders[i];
            }
        }
        const SavedPlaybackState state{index, shuffleMode, repeatMode, positionMs};
        // The namespace picks the free function; the plain name would find this method.
        tarlo::saveQueue(connection, state, items, QDateTime::currentDateTimeUtc());
        transaction.commit();
        // Reported back because it can differ from the index the caller passed in.
        result.storedCurrentIndex = index;
        return result;
    };
    co_return co_await database_.write(job);
}

QCoro::Task<void> PlayQueueDao::saveQueueState(std::optional<qint64> currentIndex, qint64 positionMs,
                                               RepeatMode repeatMode, ShuffleMode shuffleMode)
{
    auto job = [=](Connection& connection) {
        const SavedPlaybackState state{currentIndex, shuffleMode, repeatMode, positionMs};
        savePlaybackState(connection, state, QDateTime::currentDateTimeUtc());
    };
    co_await database_.write(job);
}

QCoro::Task<std::optional<PlayQueueTableData>> PlayQueueDao::getQueueState()
{
    auto job = [](Connection& connection) {
        // The queue state lives in the single row with id 1; nullopt means that there is no such
        // row.
        return dao::firstRow<PlayQueueTable>(connection,
                                             QStringLiteral("SELECT * FROM play_queue WHERE id = 1 LIMIT 1"));
    };
    co_return co_await database_.read(job);
}

QCoro::Task<void> PlayQueueDao::clearQueue()
{
    auto job = [](Connection& connection) { tarlo::clearQueue(connection); };
    co_await database_.write(job);
}

QCoro::Task<QList<SongsTableData>> PlayQueueDao::getQueueSongs()
{
    auto job = [](Connection& connection) {
        std::optional<RestoredQueue> restored = restoreQueue(connection);
        // An empty list is also the answer when there is no queue to restore.
        return restored ? restored->songs : QList<SongsTableData>();
    };
    co_return co_await database_.read(job);
}

QCoro::Task<QList<PlayQueueEntry>> PlayQueueDao::getQueueEntries()
{
    auto job = [](Connection& connection) {
        QList<PlayQueueEntry> entries;
        if (std::optional<RestoredQueue> restored = restoreQueue(connection)) {
            // Relies on items and songs running in parallel: the same index means the same entry
            // in both.
            for (qsizetype i = 0; i < restored->items.size(); ++i) {
                entries.append({restored->items[i].originalOrder, restored->songs[i]});
            }
        }
        return entries;
    };
    co_return co_await database_.read(job);
}

const PlayQueueTable& PlayQueueDao::playQueueTable() const
{
    return database_.playQueueTable();
}

const PlayQueueItemsTable& PlayQueueDao::playQueueItemsTable() const
{
    return database_.playQueueItemsTable();
}

const SongsTable& PlayQueueDao::songsTable() const
{
    return database_.songsTable();
}

} // namespace tarlo
