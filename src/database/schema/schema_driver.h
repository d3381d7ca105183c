#pragma once

#include "database/schema/schema_exceptions.h"
#include "database/tables/table_types.h"

#include <QString>
#include <QStringList>

namespace tarlo {

class Connection;

inline constexpr qint64 kSchemaVersion = 122;
// Stored versions up to this one are emptied and rebuilt.
inline constexpr qint64 kLastRebuiltSchemaVersion = 42;

// Brings the file behind the writer connection to schema version 122: a new
// file gets every table, index and the default settings row in one
// transaction; a file of version 43 to 121 is upgraded step by step in one
// transaction (upgradeSchema, migration_steps.h); a file of version 42 or
// lower is emptied and rebuilt; then the before-open steps run. Versions above
// 122 fail with SchemaFromNewerReleaseException before anything is written.
// Runs on the writer during the first open of a pool.
void ensureSchema(Connection& writer);

// ---- Steps, also for the migrations ----

qint64 readUserVersion(Connection& connection);
// Every table in creation order, the legacy columns, the indexes, the
// default settings row.
void createFreshDatabase(Connection& connection);
// Drops every table, index, view and trigger, then creates the schema fresh.
void dropAllSchemaObjects(Connection& connection);
void ensureIndexes(Connection& connection);
// The statements of the indexes on one table, exactly as ensureIndexes runs
// them, and the drop of each: a bulk write into an empty table drops them
// and builds them again once its rows are in.
QStringList indexStatementsOn(const QString& table);
void dropIndexesOn(Connection& connection, const QString& table);
void ensureLegacyKestrowColumns(Connection& connection);
// INSERT OR IGNORE of the settings row with id 1.
void insertDefaultSettingsRow(Connection& connection);

bool tableExists(Connection& connection, const QString& table);
bool columnExists(Connection& connection, const QString& table, const QString& column);
void createTable(Connection& connection, const TableInfo& table);
void addColumn(Connection& connection, const TableInfo& table, const ColumnInfo& column);

} // namespace tarlo
