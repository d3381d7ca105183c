/*
 * Reads and rewrites the starred column of the table that a kind string selects. The table name is
 * joined into the SQL text, since a bound parameter cannot stand for an identifier, and it comes
 * from tableName rather than straight from the caller; ids to change are bound.
 */
#include "database/daos/library_dao.h"

#include "database/daos/library_dao_internal.h"
#include "database/tables/column_codec.h"

namespace tarlo {

using namespace library_dao_detail;

QCoro::Task<QSet<QString>> LibraryDao::getStarredIds(QString kind, bool excludeUnavailable)
{
    const CatalogKind table = entityTableFor(kind);
    const QString name = tableName(table);
    QString sql = QStringLiteral("SELECT id FROM ") + name + QStringLiteral(" WHERE starred IS NOT NULL");
    if (excludeUnavailable) {
        // Songs record removal in server_deleted_at. For the other kinds, a row is left out only
        // if it is provisional and also has a review entry that is 'pending' or 'keptForLater'; a
        // provisional row without such an entry stays in.
        if (table == CatalogKind::song) {
            sql += QStringLiteral(" AND server_deleted_at IS NULL");
        } else {
            // A provisional row whose removal the user has not decided yet.
            sql += QStringLiteral(" AND NOT (") + name
                + QStringLiteral(".is_provisional = 1 AND EXISTS (SELECT 1 FROM library_recovery_review r "
                                 "WHERE r.entity_type = '")
                + kindWord(table) + QStringLiteral("' AND r.old_id = ") + name
                + QStringLiteral(".id AND r.disposition IN ('pending', 'keptForLater')))");
        }
    }
    sql += QStringLiteral(" ORDER BY id");
    auto read = [sql](Connection& connection) {
        Statement select = connection.prepare(sql);
        QSet<QString> ids;
        while (select.step() == StepResult::Row) {
            ids.insert(select.columnText(0));
        }
        return ids;
    };
    co_return co_await runRead(std::move(read));
}

// Ids in pendingIds are left untouched by both steps. With idsToClear {a, b}, pendingIds {b} and
// server values for b and c, only a is cleared and only c is written.
QCoro::Task<void> LibraryDao::applyStarredReconciliation(QString kind,
                                                         QMap<QString, std::optional<QDateTime>> serverStarred,
                                                         QSet<QString> idsToClear, QSet<QString> pendingIds)
{
    const QString name = tableName(entityTableFor(kind));
    QStringList clear;
    for (const QString& id : idsToClear) {
        if (!pendingIds.contains(id)) {
            clear.append(id);
        }
    }
    clear.sort();
    QList<std::pair<QString, std::optional<QDateTime>>> writes;
    for (auto it = serverStarred.cbegin(); it != serverStarred.cend(); ++it) {
        if (!pendingIds.contains(it.key())) {
            writes.append({it.key(), it.value()});
        }
    }
    auto write = [name, clear, writes](Connection& connection) {
        // One statement, one bound list, however many ids.
        if (!clear.isEmpty()) {
            executeStatement(connection,
                             QStringLiteral("UPDATE ") + name
                                 + QStringLiteral(" SET starred = NULL WHERE starred IS NOT NULL AND id IN "
                                                  "(SELECT value FROM json_each(?))"),
                             {jsonIdList(clear)});
        }
        // Runs after the clear, so an id present in both inputs ends up with its server value. An
        // id without a row updates nothing.
        const QString set = QStringLiteral("UPDATE ") + name + QStringLiteral(" SET starred = ? WHERE id = ?");
        Statement update = connection.prepare(set);
        for (const auto& [id, starred] : writes) {
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // the reset has to come first.
            update.reset();
            update.clearBindings();
            // An entry without a date is a real instruction: it writes NULL and so removes the
            // star.
            if (starred) {
                update.bindInt64(1, dateTimeToSeconds(*starred));
            } else {
                update.bindNull(1);
            }
            update.bindText(2, id);
            update.run();
        }
    };
    co_await runWrite(std::move(write));
}

} // namespace tarlo
