/*
 * Gives migration steps their table and column operations over one connection. Creating a table or
 * adding a column looks the name up in allTables() and passes the declaration found there to the
 * schema driver, while drops go out as plain SQL text. No transaction is begun here; upgradeSchema
 * holds one open around the steps.
 */
#include "database/schema/migration_context.h"

#include "database/schema/schema_driver.h"
#include "database/schema/schema_exceptions.h"
#include "database/sqlite/connection.h"
#include "database/tables/all_tables.h"

namespace tarlo {

MigrationContext::MigrationContext(Connection& connection)
    : connection_(connection)
{
}

void MigrationContext::run(const QString& sql)
{
    connection_.execute(sql);
}

bool MigrationContext::tableExists(const QString& table)
{
    // The qualifier is needed: inside the class the plain name finds the member, which hides the
    // free function of the same name.
    return tarlo::tableExists(connection_, table);
}

bool MigrationContext::columnExists(const QString& table, const QString& column)
{
    return tarlo::columnExists(connection_, table, column);
}

bool MigrationContext::hasColumns(const QString& table, std::initializer_list<const char*> columns)
{
    for (const char* column : columns) {
        if (!columnExists(table, QString::fromLatin1(column))) {
            return false;
        }
    }
    return true;
}

// The declaration is consulted only once the table is known to exist without the column. So a step
// naming a column that is no longer declared throws SchemaException only on databases that lack
// it, and passes quietly on the others.
bool MigrationContext::addColumnIfMissing(const QString& table, const QString& column)
{
    if (columnExists(table, column) || !tableExists(table)) {
        return false;
    }
    const TableInfo& info = declaredTable(table);
    const int index = info.columnIndex(column);
    if (index < 0) {
        throw SchemaException(QStringLiteral("Table %1 declares no column %2").arg(table, column));
    }
    addColumn(connection_, info, info.columns[static_cast<std::size_t>(index)]);
    return true;
}

void MigrationContext::addColumnsIfMissing(const QString& table, std::initializer_list<const char*> columns)
{
    for (const char* column : columns) {
        addColumnIfMissing(table, QString::fromLatin1(column));
    }
}

bool MigrationContext::createTableIfMissing(const QString& table)
{
    if (tableExists(table)) {
        return false;
    }
    createTable(table);
    return true;
}

void MigrationContext::createTable(const QString& table)
{
    tarlo::createTable(connection_, declaredTable(table));
}

void MigrationContext::dropTable(const QString& table)
{
    // Only names of this program's own tables come here; none needs quoting.
    connection_.execute(QStringLiteral("DROP TABLE IF EXISTS ") + table + QLatin1Char(';'));
}

// SQLite has no IF EXISTS form of DROP COLUMN, hence the check first. It also refuses to drop a
// column that an index uses, so a step has to drop such an index before calling this.
bool MigrationContext::dropColumnIfPresent(const QString& table, const QString& column)
{
    if (!columnExists(table, column)) {
        return false;
    }
    connection_.execute(QStringLiteral("ALTER TABLE ") + table + QStringLiteral(" DROP COLUMN ") + column);
    return true;
}

const TableInfo& MigrationContext::declaredTable(const QString& table)
{
    // The comparison is exact and case-sensitive, unlike table names in SQLite itself:
    // "App_Settings" does not find the declaration "app_settings".
    for (const TableInfo* info : allTables()) {
        if (table == QLatin1String(info->sqlName)) {
            return *info;
        }
    }
    throw SchemaException(QStringLiteral("No table is declared under the name %1").arg(table));
}

} // namespace tarlo
