/*
 * Describes server_config with id as its sole key, so the schema accepts several rows with one url
 * and username.
 */
#include "database/tables/server_config_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ServerConfigTable::info()
{
    static const TableInfo table{"server_config", kColumns, {.primaryKey = {"id"}}, ServerConfigTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(ServerConfig)

} // namespace tarlo
