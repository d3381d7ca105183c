#include "database/tables/table_writer.h"
#include "database/sqlite/sql_identifier.h"

#include <stdexcept>
#include <string_view>

namespace tarlo {

namespace {

// The connection's mark for generated statements, then the writer's own.
constexpr std::string_view kKeyPrefix = "\x01tw|";
static_assert(kKeyPrefix.front() == Connection::kGeneratedKeyMark);

// One byte per present column: its position in the table, 255 for rowid.
void appendColumnsKey(std::string& key, const TableDefinition& table, const ColumnValues& values)
{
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

bool contains(const std::vector<const char*>& names, const char* name)
{
    for (const char* n : names) {
        if (qstrcmp(n, name) == 0) {
            return true;
        }
    }
    return false;
}

void bindAll(Statement& statement, const ColumnValues& values, int& index)
{
    for (const ColumnValue& value : values) {
        bindSqlValue(statement, index++, value.value);
    }
}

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
    const std::vector<const char*>& target = givenTarget.empty() ? info.keys.primaryKey : givenTarget;
    if (target.empty()) {
        throw std::invalid_argument("upsert needs a conflict target");
    }
    // Kept between calls, as key_ is: this runs for every row of a sync.
    ColumnValues& assigned = assigned_;
    assigned.clear();
    if (explicitUpdate) {
        assigned = *explicitUpdate;
    } else {
        assigned.reserve(values.size());
        for (const ColumnValue& value : values) {
            if (!contains(target, value.column->sqlName)) {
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
                    reuse[i] = value.value == assigned[i].value;
                    break;
                }
            }
        }
    }

    std::string& key = startKey(explicitUpdate ? 'U' : 'u', info);
    appendColumnsKey(key, table, values);
    key += '|';
    for (const char* name : target) {
        key += name;
        key += ',';
    }
    key += '|';
    appendColumnsKey(key, table, assigned);
    if (explicitUpdate) {
        key += '|';
        for (const bool reused : reuse) {
            key += reused ? 'x' : '?';
        }
    }

    // The key names the target, so its columns are checked once, with the
    // statement's first build.
    CachedStatement cached = connection_.cached(key, [&] {
        QStringList targetNames;
        for (const char* name : target) {
            if (info.columnIndex(QLatin1String(name)) < 0) {
                throw std::invalid_argument(std::string("no such column for a conflict target: ") + name);
            }
            targetNames.append(quotedSqlIdentifier(name));
        }
        QString sql = insertHead(table, values, InsertMode::Plain);
        sql += QStringLiteral(" ON CONFLICT (") + targetNames.join(QStringLiteral(", ")) + QLatin1Char(')');
        if (assigned.empty()) {
            return sql + QStringLiteral(" DO NOTHING");
        }
        QStringList sets;
        for (std::size_t i = 0; i < assigned.size(); ++i) {
            const QString name = quotedSqlIdentifier(assigned[i].column->sqlName);
            sets.append(name + QStringLiteral(" = ") + (reuse[i] ? QStringLiteral("excluded.") + name : QStringLiteral("?")));
        }
        return sql + QStringLiteral(" DO UPDATE SET ") + sets.join(QStringLiteral(", "));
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

int TableWriter::runUpdate(const TableDefinition& table, const ColumnValues& values, const QString& whereSql,
                           const std::vector<SqlValue>& whereArgs)
{
    if (whereSql.trimmed().isEmpty()) {
        throw std::invalid_argument("update needs a WHERE clause");
    }
    if (values.empty()) {
        return 0;
    }
    std::string& key = startKey('w', table.tableInfo());
    appendColumnsKey(key, table, values);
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
