/*
 * Turns change sets into INSERT, upsert and UPDATE statements with bound values and runs them
 * through the connection's statement cache. The run methods write a key into key_ that covers
 * whatever shapes the SQL, ask the cache for that key with a lambda that builds the text, then
 * bind the values in placeholder order. Batches enter at runUpsertAll, which cuts them into runs
 * for runUpsertRows or, for a lone row, runUpsert. A change that makes the SQL text depend on
 * something new must add it to the key as well. key_, assigned_ and reuse_ are scratch space that
 * later calls overwrite.
 */
#include "database/tables/table_writer.h"
#include "database/sqlite/sql_identifier.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarlo {

namespace {

// The connection's mark for generated statements, then the writer's own.
constexpr std::string_view kKeyPrefix = "\x01tw|";
// The literal spells the mark by hand, so a changed mark stops the build here. The letters "tw"
// differ from the "tu" of the typed upserts, which keeps the two kinds of key apart in one cache.
static_assert(kKeyPrefix.front() == Connection::kGeneratedKeyMark);

// One byte per present column: its position in the table, 255 for rowid.
void appendColumnsKey(std::string& key, const TableDefinition& table, const ColumnValues& values)
{
    // The position is a pointer difference, so a value's column must point into this table's own
    // array. kRowidColumn lies outside it and has to be tested first.
    const ColumnInfo* first = table.columns().data();
    for (const ColumnValue& value : values) {
        key += value.column == &kRowidColumn ? char(255) : char(value.column - first);
    }
}

QString insertHead(const TableDefinition& table, const ColumnValues& values, InsertMode mode)
{
    QString sql = mode == InsertMode::OrIgnore ? QStringLiteral("INSERT OR IGNORE INTO ")
                                               : QStringLiteral("INSERT INTO ");
    sql += quotedSqlIdentifier(table.tableInfo().sqlName);
    // SQLite accepts no empty column list, so a change set without present members takes this
    // form.
    if (values.empty()) {
        return sql + QStringLiteral(" DEFAULT VALUES");
    }
    QStringList names;
    QStringList marks;
    for (const ColumnValue& value : values) {
        names.append(quotedSqlIdentifier(value.column->sqlName));
        marks.append(QStringLiteral("?"));
    }
    return sql + QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
        + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Compares text, not pointers: a name given by a caller and the same name in the table's
// declaration may be separate literals.
bool contains(const std::vector<const char*>& names, const char* name)
{
    for (const char* n : names) {
        if (qstrcmp(n, name) == 0) {
            return true;
        }
    }
    return false;
}

// Leaves index at the next free placeholder so that the caller can go on binding. Two rows of
// three columns, started at 1, fill 1 to 6 and leave 7.
void bindAll(Statement& statement, const ColumnValues& values, int& index)
{
    for (const ColumnValue& value : values) {
        bindSqlValue(statement, index++, value.value);
    }
}

// The result refers to one of the two arguments and is no copy, so both must outlive its use.
const std::vector<const char*>& conflictTarget(const TableInfo& info, const std::vector<const char*>& given)
{
    const std::vector<const char*>& target = given.empty() ? info.keys.primaryKey : given;
    if (target.empty()) {
        throw std::invalid_argument("upsert needs a conflict target");
    }
    return target;
}

// The comma after each name keeps {"ab"} ("|ab,|") apart from {"a", "b"} ("|a,b,|"). The same
// names in another order make another key.
void appendTargetKey(std::string& key, const std::vector<const char*>& target)
{
    key += '|';
    for (const char* name : target) {
        key += name;
        key += ',';
    }
    key += '|';
}

// " ON CONFLICT (target) DO UPDATE SET ...": each assigned column from
// excluded.<column> where `reuse` says so, else from a bound value. The
// target's columns are checked here, with the statement's first build.
QString conflictClause(const TableInfo& info, const std::vector<const char*>& target, const ColumnValues& assigned,
                       const std::vector<bool>& reuse)
{
    QStringList targetNames;
    for (const char* name : target) {
        if (info.columnIndex(QLatin1String(name)) < 0) {
            throw std::invalid_argument(std::string("no such column for a conflict target: ") + name);
        }
        targetNames.append(quotedSqlIdentifier(name));
    }
    QString sql = QStringLiteral(" ON CONFLICT (") + targetNames.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Reached when every inserted column belongs to the target, or when an explicit update has no
    // present member. A conflicting row then stays as it is.
    if (assigned.empty()) {
        return sql + QStringLiteral(" DO NOTHING");
    }
    QStringList sets;
    for (std::size_t i = 0; i < assigned.size(); ++i) {
        const QString name = quotedSqlIdentifier(assigned[i].column->sqlName);
        // reuse runs parallel to assigned and must have its length. Each "?" written here follows
        // those of the VALUES list, so update values are bound last and reused ones are skipped.
        sets.append(name + QStringLiteral(" = ") + (reuse[i] ? QStringLiteral("excluded.") + name : QStringLiteral("?")));
    }
    return sql + QStringLiteral(" DO UPDATE SET ") + sets.join(QStringLiteral(", "));
}

// The most rows one multi-row statement carries: past a few dozen the
// statement's own cost is spread thin, and each size is a cached statement.
constexpr std::size_t kMaxRowsPerStatement = 64;

} // namespace

TableWriter::TableWriter(Connection& connection)
    : connection_(connection)
{
}

void TableWriter::check(const TableDefinition& table, const QList<ValidationFailure>& failures)
{
    if (!failures.isEmpty()) {
        throw InvalidDataException(table.actualTableName(), failures);
    }
}

std::string& TableWriter::startKey(char operation, const TableInfo& table)
{
    key_.assign(kKeyPrefix);
    key_ += operation;
    key_ += '|';
    key_ += table.sqlName;
    key_ += '|';
    return key_;
}

std::optional<qint64> TableWriter::runInsert(const TableDefinition& table, const ColumnValues& values,
                                             InsertMode mode)
{
    std::string& key = startKey(mode == InsertMode::OrIgnore ? 'I' : 'i', table.tableInfo());
    appendColumnsKey(key, table, values);
    CachedStatement cached = connection_.cached(key, [&] { return insertHead(table, values, mode); });
    Statement& statement = *cached;
    int index = 1;
    bindAll(statement, values, index);
    // An ignored insert leaves SQLite's last row id at that of an earlier insert, so the id cannot
    // tell whether a row was added. An unchanged total can.
    const qint64 before = connection_.totalChanges();
    statement.run();
    if (connection_.totalChanges() == before) {
        return std::nullopt;
    }
    return connection_.lastInsertRowId();
}

void TableWriter::runUpsert(const TableDefinition& table, const ColumnValues& values,
                            std::vector<const char*> givenTarget, const ColumnValues* explicitUpdate)
{
    const TableInfo& info = table.tableInfo();
    const std::vector<const char*>& target = conflictTarget(info, givenTarget);
    // Kept between calls, as key_ is: this runs for every row of a sync.
    ColumnValues& assigned = assigned_;
    assigned.clear();
    if (explicitUpdate) {
        assigned = *explicitUpdate;
    } else {
        assigned.reserve(values.size());
        for (const ColumnValue& value : values) {
            if (!contains(target, value.column->sqlName)) {
                // This null is never bound: without an explicit update every reuse flag is true,
                // so the clause reads the column from excluded.
                assigned.emplace_back(value.column, nullptr);
            }
        }
    }

    // An update value equal to the inserted one is read back as
    // excluded.<column> instead of being bound a second time.
    std::vector<bool>& reuse = reuse_;
    reuse.assign(assigned.size(), !explicitUpdate);
    if (explicitUpdate) {
        for (std::size_t i = 0; i < assigned.size(); ++i) {
            for (const ColumnValue& value : values) {
                if (value.column == assigned[i].column) {
                    // Inserting id 5, name 'A' with the update name 'A' gives a reused column and
                    // two bound values; with the update name 'B' it gives "name" = ? and a third.
                    // An updated column that is not inserted keeps false and is bound.
                    reuse[i] = value.value == assigned[i].value;
                    break;
                }
            }
        }
    }

    std::string& key = startKey(explicitUpdate ? 'U' : 'u', info);
    appendColumnsKey(key, table, values);
    appendTargetKey(key, target);
    appendColumnsKey(key, table, assigned);
    // The flags decide between excluded and "?" in the SQL, so equal columns with different flags
    // need different statements.
    if (explicitUpdate) {
        key += '|';
        for (const bool reused : reuse) {
            key += reused ? 'x' : '?';
        }
    }

    // The key names the target, so its columns are checked once, with the
    // statement's first build.
    CachedStatement cached = connection_.cached(key, [&] {
        return insertHead(table, values, InsertMode::Plain) + conflictClause(info, target, assigned, reuse);
    });
    Statement& statement = *cached;
    int index = 1;
    bindAll(statement, values, index);
    for (std::size_t i = 0; i < assigned.size(); ++i) {
        if (!reuse[i]) {
            bindSqlValue(statement, index++, assigned[i].value);
        }
    }
    statement.run();
}

// Only neighbouring rows are grouped, which preserves their order: rows shaped A, A, B, A make
// three runs. No transaction is opened here, so a caller that needs all rows or none must hold
// one.
void TableWriter::runUpsertAll(const TableDefinition& table, const std::vector<ColumnValues>& rows,
                               std::vector<const char*> givenTarget)
{
    const std::vector<const char*>& target = conflictTarget(table.tableInfo(), givenTarget);
    std::size_t first = 0;
    while (first < rows.size()) {
        // A run of rows with the same present columns, in their order.
        std::size_t end = first + 1;
        while (end < rows.size() && rows[end].size() == rows[first].size()
               && std::equal(rows[end].begin(), rows[end].end(), rows[first].begin(),
                             [](const ColumnValue& a, const ColumnValue& b) { return a.column == b.column; })) {
            ++end;
        }
        const std::size_t columns = rows[first].size();
        // A new limit of -1 makes SQLite report the current one without changing it.
        const auto variables = std::size_t(sqlite3_limit(connection_.raw(), SQLITE_LIMIT_VARIABLE_NUMBER, -1));
        // Each row uses one variable per column: 999 variables and 20 columns allow 49 rows. The
        // test for zero columns avoids a division by zero.
        std::size_t most = columns == 0 ? 1 : std::clamp<std::size_t>(variables / columns, 1, kMaxRowsPerStatement);
        // Whole powers of two, so that a few sizes of statement serve every run.
        while (most & (most - 1)) {
            // Clears the lowest set bit until a single one is left: 49 becomes 48, then 32.
            most &= most - 1;
        }
        while (first < end) {
            std::size_t count = most;
            // With most at 32, a run of 45 rows is written as 32, 8, 4 and 1.
            while (count > end - first) {
                count /= 2;
            }
            // A lone row shares the cached statement of a plain upsert() instead of adding a
            // multi-row one of size 1.
            if (count == 1) {
                runUpsert(table, rows[first], target, nullptr);
            } else {
                runUpsertRows(table, &rows[first], count, target);
            }
            first += count;
        }
    }
}

// The first row alone shapes the SQL and the others are bound by position, so all rows must have
// the same columns in the same order.
void TableWriter::runUpsertRows(const TableDefinition& table, const ColumnValues* values, std::size_t count,
                                const std::vector<const char*>& target)
{
    const TableInfo& info = table.tableInfo();
    const ColumnValues& columns = values[0];
    ColumnValues& assigned = assigned_;
    assigned.clear();
    for (const ColumnValue& value : columns) {
        if (!contains(target, value.column->sqlName)) {
            assigned.emplace_back(value.column, nullptr);
        }
    }
    // The assigned columns stay out of this key because they follow from the inserted columns and
    // the target. The row count goes in, since it sets the number of placeholders.
    std::string& key = startKey('m', info);
    appendColumnsKey(key, table, columns);
    appendTargetKey(key, target);
    key += std::to_string(count);
    CachedStatement cached = connection_.cached(key, [&] {
        QString sql = insertHead(table, columns, InsertMode::Plain);
        const QString row = QStringLiteral(", (") + QStringList(qsizetype(columns.size()), QStringLiteral("?")).join(QStringLiteral(", "))
            + QLatin1Char(')');
        // Starts at 1 because insertHead has already written the first row's placeholders.
        for (std::size_t i = 1; i < count; ++i) {
            sql += row;
        }
        return sql + conflictClause(info, target, assigned, std::vector<bool>(assigned.size(), true));
    });
    Statement& statement = *cached;
    int index = 1;
    for (std::size_t i = 0; i < count; ++i) {
        bindAll(statement, values[i], index);
    }
    statement.run();
}

int TableWriter::runUpdate(const TableDefinition& table, const ColumnValues& values, const QString& whereSql,
                           const std::vector<SqlValue>& whereArgs)
{
    // Tested before the empty change set, so a blank WHERE is refused even when there is nothing
    // to write.
    if (whereSql.trimmed().isEmpty()) {
        throw std::invalid_argument("update needs a WHERE clause");
    }
    if (values.empty()) {
        return 0;
    }
    std::string& key = startKey('w', table.tableInfo());
    appendColumnsKey(key, table, values);
    // The WHERE text is part of both key and SQL. A varying value written into it would make a new
    // statement each time; passed in whereArgs, it reuses one.
    key += '|';
    key += whereSql.toStdString();
    CachedStatement cached = connection_.cached(key, [&] {
        QStringList sets;
        for (const ColumnValue& value : values) {
            sets.append(quotedSqlIdentifier(value.column->sqlName) + QStringLiteral(" = ?"));
        }
        return QStringLiteral("UPDATE ") + quotedSqlIdentifier(table.tableInfo().sqlName) + QStringLiteral(" SET ")
            + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") + whereSql;
    });
    Statement& statement = *cached;
    int index = 1;
    bindAll(statement, values, index);
    for (const SqlValue& arg : whereArgs) {
        bindSqlValue(statement, index++, arg);
    }
    statement.run();
    return connection_.changes();
}

} // namespace tarlo
