/*
 * Logs local edits in one table and answers which of them are newer than a given point of a sync.
 * recordLocalMutation adds the rows. Playlists are then compared by row id against a watermark
 * read earlier, while artists, albums and songs are compared by time stamp against a snapshot
 * start. The remaining functions move, delete or clear rows.
 */
#include "database/rules/library_sync_local_mutations_rules.h"

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

qint64 recordLocalMutation(Connection& db, const QString& entityType, const QString& entityId,
                           const QString& operation, const QDateTime& now)
{
    // One transaction around delete and insert keeps other connections from seeing the combination
    // without a row in between.
    JoinedTransaction own(db);
    CachedStatement remove = db.cached(QStringLiteral(
        "DELETE FROM library_sync_local_mutations WHERE entity_type = ? AND entity_id = ? AND operation = ?"));
    remove->bindText(1, entityType);
    remove->bindText(2, entityId);
    remove->bindText(3, operation);
    remove->run();
    TableWriter writer(db);
    // Inserting afresh, not updating, gives a repeated change a new row, whose id
    // playlistsWrittenAfter compares. The result is 0 when the insert yields no id.
    const qint64 id = writer
                          .insert(tablesOf(db).librarySyncLocalMutationsTable(),
                                  LibrarySyncLocalMutationsTableCompanion::insert(entityType, entityId, operation, now))
                          .value_or(0);
    own.commit();
    return id;
}

// Covers rows of every entity type, since they share one id column. On an empty table max gives
// NULL, which coalesce turns into 0.
qint64 localMutationWatermark(Connection& db)
{
    return db.queryInt64(QStringLiteral("SELECT coalesce(max(id), 0) FROM library_sync_local_mutations")).value_or(0);
}

// The comparison is strict: with a watermark of 17, row 17 is left out and row 18 counts. DISTINCT
// folds several operations on one playlist into one id.
QSet<QString> playlistsWrittenAfter(Connection& db, qint64 watermark)
{
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT DISTINCT entity_id FROM library_sync_local_mutations WHERE entity_type = 'playlist' AND id > ?"));
    select->bindInt64(1, watermark);
    QSet<QString> ids;
    while (select->step() == StepResult::Row) {
        ids.insert(select->columnText(0));
    }
    return ids;
}

namespace {

template <typename Visit>
void forProtectedRows(Connection& db, const QString& operation, const std::optional<QDateTime>& since, Visit visit)
{
    if (!since) {
        return;
    }
    // Times are compared in whole seconds, and >= keeps a change stamped in the same second as the
    // snapshot start.
    CachedStatement selectLease = db.cached(QStringLiteral(
        "SELECT entity_type, entity_id FROM library_sync_local_mutations WHERE operation = ? AND created_at >= ? "
        "AND entity_type IN ('artist', 'album', 'song')"));
    Statement& select = *selectLease;
    select.bindText(1, operation);
    select.bindInt64(2, dateTimeToSeconds(*since));
    while (select.step() == StepResult::Row) {
        visit(select.columnText(0), select.columnText(1));
    }
}

} // namespace

QHash<QString, QSet<QString>> protectedEntityIds(Connection& db, const QString& operation,
                                                 const std::optional<QDateTime>& snapshotStartedAt)
{
    // A type without matching rows gets no key, so callers must expect missing entries.
    QHash<QString, QSet<QString>> ids;
    forProtectedRows(db, operation, snapshotStartedAt,
                     [&](const QString& type, const QString& id) { ids[type].insert(id); });
    return ids;
}

QSet<QString> protectedEntityKeys(Connection& db, const QString& operation,
                                  const std::optional<QDateTime>& snapshotStartedAt)
{
    QSet<QString> keys;
    forProtectedRows(db, operation, snapshotStartedAt,
                     [&](const QString& type, const QString& id) { keys.insert(type + QLatin1Char(':') + id); });
    return keys;
}

int deletePlaylistMutations(Connection& db, const QStringList& playlistIds)
{
    CachedStatement removeLease = db.cached(QStringLiteral(
        "DELETE FROM library_sync_local_mutations WHERE entity_type = 'playlist' AND entity_id = ?"));
    Statement& remove = *removeLease;
    int deleted = 0;
    for (const QString& id : playlistIds) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // pass resets first.
        remove.reset();
        remove.bindText(1, id);
        remove.run();
        // changes() covers the latest statement only, hence the sum. An empty list gives 0.
        deleted += db.changes();
    }
    return deleted;
}

int remapMutationEntity(Connection& db, const QString& entityType, const QString& oldId, const QString& newId)
{
    // Other types, playlists among them, are left untouched.
    if (entityType != QLatin1String("song") && entityType != QLatin1String("album")
        && entityType != QLatin1String("artist")) {
        return 0;
    }
    // Only entity_id moves; created_at stays, so the edit is still judged by when it was made.
    CachedStatement updateLease = db.cached(QStringLiteral(
        "UPDATE library_sync_local_mutations SET entity_id = ? WHERE entity_type = ? AND entity_id = ?"));
    Statement& update = *updateLease;
    update.bindText(1, newId);
    update.bindText(2, entityType);
    update.bindText(3, oldId);
    update.run();
    return db.changes();
}

int clearLocalMutations(Connection& db)
{
    db.execute(QStringLiteral("DELETE FROM library_sync_local_mutations"));
    return db.changes();
}

} // namespace tarlo
