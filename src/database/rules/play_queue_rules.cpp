/*
 * Saves and restores the single play queue, which is row kPlayQueueId of play_queue plus its
 * numbered items. saveQueue replaces both together, while savePlaybackState writes the row alone
 * and leaves the items as they are. restoreQueue reads them back as two parallel lists of items
 * and songs.
 */
#include "database/rules/play_queue_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

void upsertQueueRow(Connection& connection, const SavedPlaybackState& state, const QDateTime& now)
{
    // A conflict updates the row in place. Replacing it would delete it first, which could affect
    // the items that refer to it.
    Statement upsert = connection.prepare(QStringLiteral(
        "INSERT INTO play_queue (id, current_index, shuffle_mode, repeat_mode, position_ms, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET current_index = excluded.current_index, "
        "shuffle_mode = excluded.shuffle_mode, repeat_mode = excluded.repeat_mode, "
        "position_ms = excluded.position_ms, updated_at = excluded.updated_at"));
    upsert.bindInt64(1, kPlayQueueId);
    upsert.bindOptional(2, state.currentIndex);
    upsert.bindText(3, ColumnCodec<ShuffleMode>::name(state.shuffleMode));
    upsert.bindText(4, ColumnCodec<RepeatMode>::name(state.repeatMode));
    upsert.bindInt64(5, state.positionMs);
    upsert.bindInt64(6, dateTimeToSeconds(now));
    upsert.run();
}

} // namespace

qint64 storedPositionMs(qint64 positionMicroseconds)
{
    // Integer division drops the part below a millisecond: 1999 microseconds become 1.
    return positionMicroseconds / 1000;
}

void saveQueue(Connection& connection, const SavedPlaybackState& state, const QList<SavedQueueItem>& items,
               const QDateTime& now)
{
    // Joins the caller's transaction (a write through the database, or one
    // it holds open across awaits) instead of opening a nested one.
    JoinedTransaction transaction(connection);
    upsertQueueRow(connection, state, now);
    // The old items go first, since a shorter queue would otherwise keep the tail of the longer
    // one: after five items and then three, positions 3 and 4 would remain.
    Statement clear = connection.prepare(QStringLiteral("DELETE FROM play_queue_items WHERE queue_id = ?"));
    clear.bindInt64(1, kPlayQueueId);
    clear.run();
    Statement insert = connection.prepare(QStringLiteral(
        "INSERT INTO play_queue_items (queue_id, song_id, sort_order, original_order) VALUES (?, ?, ?, ?)"));
    for (qsizetype i = 0; i < items.size(); ++i) {
        insert.reset();
        insert.bindInt64(1, kPlayQueueId);
        insert.bindText(2, items[i].songId);
        insert.bindInt64(3, i);
        insert.bindOptional(4, items[i].originalOrder);
        insert.run();
    }
    transaction.commit();
}

void savePlaybackState(Connection& connection, const SavedPlaybackState& state, const QDateTime& now)
{
    upsertQueueRow(connection, state, now);
}

void clearQueue(Connection& connection)
{
    JoinedTransaction transaction(connection);
    // The id is written out as 1 here and in restoreQueue, so these texts must change along with
    // kPlayQueueId.
    connection.execute(QStringLiteral("DELETE FROM play_queue_items WHERE queue_id = 1; DELETE FROM play_queue WHERE id = 1;"));
    transaction.commit();
}

std::optional<RestoredQueue> restoreQueue(Connection& connection)
{
    Statement queue = connection.prepare(QStringLiteral("SELECT * FROM play_queue WHERE id = 1 LIMIT 1"));
    if (queue.step() != StepResult::Row) {
        // No queue row means nothing was saved; a saved queue without items comes back with empty
        // lists instead.
        return std::nullopt;
    }
    RestoredQueue restored{.queue = tablesOf(connection).playQueueTable().map(queue), .items = {}, .songs = {}};
    // The item columns carry the prefix "i." so that they do not mix with the song columns, which
    // keep their plain names.
    Statement items = connection.prepare(QStringLiteral(
        "SELECT i.queue_id AS \"i.queue_id\", i.song_id AS \"i.song_id\", i.sort_order AS \"i.sort_order\", "
        "i.original_order AS \"i.original_order\", s.* FROM play_queue_items i JOIN songs s ON s.id = i.song_id "
        "WHERE i.queue_id = 1 ORDER BY i.sort_order ASC"));
    const PlayQueueItemsTable& itemTable = tablesOf(connection).playQueueItemsTable();
    const SongsTable& songTable = tablesOf(connection).songsTable();
    while (items.step() == StepResult::Row) {
        // Both lists grow once per row, so equal indexes belong together. An item left out by the
        // join leaves a gap: positions 0 and 2 then stand at list indexes 0 and 1.
        restored.items.append(itemTable.map(items, QStringLiteral("i")));
        restored.songs.append(songTable.map(items));
    }
    return restored;
}

} // namespace tarlo
