/*
 * Describes the cache_system_state table, keyed by id, and generates its record operations from
 * the header's column list.
 */
#include "database/tables/cache_system_state_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& CacheSystemStateTable::info()
{
    static const TableInfo table{"cache_system_state", kColumns, {.primaryKey = {"id"}}, CacheSystemStateTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(CacheSystemState)

} // namespace tarlo
