/*
 * Fills the set of table definitions for one database object and picks the set a connection works
 * with, falling back to a shared set without a database.
 */
#include "database/tables/database_tables.h"

#include "database/sqlite/connection.h"

namespace tarlo {

// The leading comma continues the initializer list after database_.
#define TARLO_TABLE_INIT(Type, accessor) , accessor##_(database)
DatabaseTables::DatabaseTables(TarloDatabase* database)
    : database_(database) TARLO_DATABASE_TABLES(TARLO_TABLE_INIT)
{
}
#undef TARLO_TABLE_INIT

const DatabaseTables& tablesOf(const Connection& connection)
{
    if (const DatabaseTables* tables = connection.attachedTables()) {
        return *tables;
    }
    return unattachedTables();
}

const DatabaseTables& unattachedTables()
{
    static const DatabaseTables unattached(nullptr);
    return unattached;
}

} // namespace tarlo
