/*
 * Supplies the prepared statement for a single-row upsert whose columns are described by bit masks
 * instead of a change set. statementFor makes a cache key from the table name and the three masks,
 * and upsertSql checks the shape and writes the SQL when the cache needs it. Binding and running
 * are left to the caller, who must follow the placeholder order set by columnNames.
 */
#include "database/tables/typed_upsert.h"
#include "database/sqlite/sql_identifier.h"

#include <QStringList>

namespace tarlo::typed_upsert {

namespace {

// The connection's mark for generated statements, then this path's own.
constexpr std::string_view kKeyPrefix = "\x01tu|";
static_assert(kKeyPrefix.front() == Connection::kGeneratedKeyMark);

// The columns of a mask in column order, the rowid last.
QStringList columnNames(const TableInfo& table, ColumnMask mask)
{
    // Bit i stands for column i, so the mask 0b101 puts column 0 at the first placeholder and
    // column 2 at the second.
    QStringList names;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (mask & (ColumnMask(1) << i)) {
            names.append(quotedSqlIdentifier(table.columns[i].sqlName));
        }
    }
    if (mask & kRowidColumnBit) {
        names.append(quotedSqlIdentifier("rowid"));
    }
    return names;
}

// Writes eight bytes, lowest first, whatever the value. The fixed width lets three masks follow
// each other without separators.
void appendMask(std::string& key, ColumnMask mask)
{
    for (int shift = 0; shift < 64; shift += 8) {
        key += char((mask >> shift) & 0xff);
    }
}

QString upsertSql(const TableInfo& table, const UpsertShape& shape)
{
    if (shape.inserted == 0) {
        throw std::invalid_argument("an upsert needs columns to insert");
    }
    if (table.columns.size() >= 63) {
        throw std::invalid_argument("a column mask holds 63 columns and the rowid");
    }
    // Three columns give 0b111, plus the rowid bit if the table has that member. columnNames would
    // silently skip a bit past the last column, so such a shape is refused here.
    const ColumnMask known = ((ColumnMask(1) << table.columns.size()) - 1) | (table.hasRowidMember ? kRowidColumnBit : 0);
    if ((shape.inserted | shape.kept | shape.cleared) & ~known) {
        throw std::invalid_argument("an upsert shape names a column the table does not have");
    }
    ColumnMask target = 0;
    QStringList targetNames;
    for (const char* name : table.keys.primaryKey) {
        const int index = table.columnIndex(QLatin1String(name));
        if (index < 0) {
            throw std::invalid_argument(std::string("no such column for a conflict target: ") + name);
        }
        target |= ColumnMask(1) << index;
        targetNames.append(quotedSqlIdentifier(name));
    }
    if (target == 0) {
        throw std::invalid_argument("upsert needs a conflict target");
    }

    const QStringList inserted = columnNames(table, shape.inserted);
    QStringList marks;
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        marks.append(QStringLiteral("?"));
    }
    QString sql = QStringLiteral("INSERT INTO ") + quotedSqlIdentifier(table.sqlName) + QStringLiteral(" (")
        + inserted.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", "))
        + QStringLiteral(") ON CONFLICT (") + targetNames.join(QStringLiteral(", ")) + QLatin1Char(')');

    QStringList sets;
    // With inserted 0b1111, key 0b0001, kept 0b0010 and cleared 0b0100, a conflict takes only
    // column 3 from excluded. Column 1 keeps its stored value and column 2 becomes NULL, though a
    // new row gets all four bound values.
    for (const QString& name : columnNames(table, shape.inserted & ~target & ~shape.kept & ~shape.cleared)) {
        sets.append(name + QStringLiteral(" = excluded.") + name);
    }
    // Cleared columns need not be among the inserted ones. They were left out above so that none
    // is assigned twice.
    for (const QString& name : columnNames(table, shape.cleared)) {
        sets.append(name + QStringLiteral(" = NULL"));
    }
    // Happens, for example, when only key columns are inserted and nothing is cleared.
    if (sets.isEmpty()) {
        return sql + QStringLiteral(" DO NOTHING");
    }
    return sql + QStringLiteral(" DO UPDATE SET ") + sets.join(QStringLiteral(", "));
}

} // namespace

CachedStatement statementFor(Connection& connection, const TableInfo& table, const UpsertShape& shape)
{
    std::string key(kKeyPrefix);
    key += table.sqlName;
    key += '|';
    appendMask(key, shape.inserted);
    appendMask(key, shape.kept);
    appendMask(key, shape.cleared);
    return connection.cached(key, [&] { return upsertSql(table, shape); });
}

} // namespace tarlo::typed_upsert
