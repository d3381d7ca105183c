#pragma once

#include <QString>

#include <initializer_list>

namespace tarlo {

class Connection;
struct TableInfo;

// What a migration step acts through: the opening connection and the current
// table declarations. Tables and columns are created from those declarations,
// so a step never spells out a definition that the table files already hold.
class MigrationContext {
public:
    explicit MigrationContext(Connection& connection);

    Connection& connection() { return connection_; }

    void run(const QString& sql);

    bool tableExists(const QString& table);
    bool columnExists(const QString& table, const QString& column);
    // True when the table exists and has every one of the columns.
    bool hasColumns(const QString& table, std::initializer_list<const char*> columns);

    // Adds the declared column unless the table has it; true when added. A
    // missing table is left alone: the end of the upgrade creates it whole.
    bool addColumnIfMissing(const QString& table, const QString& column);
    void addColumnsIfMissing(const QString& table, std::initializer_list<const char*> columns);
    // Creates the declared table unless it exists; true when created.
    bool createTableIfMissing(const QString& table);
    void createTable(const QString& table);
    // "DROP TABLE IF EXISTS name;"
    void dropTable(const QString& table);
    // True when the column was there and is gone now.
    bool dropColumnIfPresent(const QString& table, const QString& column);

    // The current declaration of a table of the schema; a name that no
    // declaration has is a programming error and fails the step.
    static const TableInfo& declaredTable(const QString& table);

private:
    Connection& connection_;
};

} // namespace tarlo
