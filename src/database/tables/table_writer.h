#pragma once

#include "database/sqlite/connection.h"
#include "database/tables/table_definition.h"

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace tarlo {

// There is deliberately no "OR REPLACE": it deletes the old row, and the
// ON DELETE CASCADE references of other tables would delete theirs with it.
// Replace a row with upsert(), which updates it in place.
enum class InsertMode { Plain, OrIgnore };

// Writes change sets: every statement is built from the present members only
// and every value is bound. Each change set passes its table's insert check
// first; a refused one throws InvalidDataException and writes nothing.
// The statements stay prepared in the connection's statement cache, so a
// writer is cheap to make for each batch. Belongs to the thread of its
// connection.
class TableWriter {
public:
    explicit TableWriter(Connection& connection);
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // INSERT [OR IGNORE]. The new row id, or nullopt when no row was added.
    template <typename Table>
    std::optional<qint64> insert(const Table& table, const typename Table::Companion& row,
                                 InsertMode mode = InsertMode::Plain)
    {
        check(table, table.validateIntegrity(row, true));
        return runInsert(table, row.toColumns(), mode);
    }

    // INSERT ... ON CONFLICT (target) DO UPDATE SET every other present
    // member from "excluded". The target is the primary key unless given; it
    // must be the primary key or a unique key of the table.
    template <typename Table>
    void upsert(const Table& table, const typename Table::Companion& row, std::vector<const char*> target = {})
    {
        check(table, table.validateIntegrity(row, true));
        runUpsert(table, row.toColumns(), std::move(target), nullptr);
    }

    // upsert() of each row in order, the rows with the same present members
    // run together in multi-row statements: one statement writes many rows
    // for about the cost of one. Every row is checked before any is written.
    template <typename Table, typename Rows>
    void upsertAll(const Table& table, const Rows& rows, std::vector<const char*> target = {})
    {
        std::vector<ColumnValues> values;
        values.reserve(std::size(rows));
        for (const typename Table::Companion& row : rows) {
            check(table, table.validateIntegrity(row, true));
            values.push_back(row.toColumns());
        }
        runUpsertAll(table, values, std::move(target));
    }

    // As above, but a conflict applies the present members of onConflict.
    template <typename Table>
    void upsert(const Table& table, const typename Table::Companion& row,
                const typename Table::Companion& onConflict, std::vector<const char*> target = {})
    {
        check(table, table.validateIntegrity(row, true));
        check(table, table.validateIntegrity(onConflict, false));
        const ColumnValues update = onConflict.toColumns();
        runUpsert(table, row.toColumns(), std::move(target), &update);
    }

    // UPDATE ... SET the present members WHERE whereSql (with ? placeholders
    // bound from whereArgs, after the set values). Returns the changed rows.
    template <typename Table>
    int update(const Table& table, const typename Table::Companion& changes, const QString& whereSql,
               const std::vector<SqlValue>& whereArgs = {})
    {
        check(table, table.validateIntegrity(changes, false));
        return runUpdate(table, changes.toColumns(), whereSql, whereArgs);
    }

    Connection& connection() { return connection_; }

private:
    void check(const TableDefinition& table, const QList<ValidationFailure>& failures);
    std::optional<qint64> runInsert(const TableDefinition& table, const ColumnValues& values, InsertMode mode);
    void runUpsert(const TableDefinition& table, const ColumnValues& values, std::vector<const char*> target,
                   const ColumnValues* explicitUpdate);
    void runUpsertAll(const TableDefinition& table, const std::vector<ColumnValues>& rows,
                      std::vector<const char*> target);
    // One statement upserting `count` rows of the columns of `values`.
    void runUpsertRows(const TableDefinition& table, const ColumnValues* values, std::size_t count,
                       const std::vector<const char*>& target);
    int runUpdate(const TableDefinition& table, const ColumnValues& values, const QString& whereSql,
                  const std::vector<SqlValue>& whereArgs);
    // Begins the key of a generated statement in key_.
    std::string& startKey(char operation, const TableInfo& table);

    Connection& connection_;
    std::string key_; // kept, so that building a key does not allocate each time
    ColumnValues assigned_; // an upsert's updated columns, kept likewise
    std::vector<bool> reuse_;
};

} // namespace tarlo
