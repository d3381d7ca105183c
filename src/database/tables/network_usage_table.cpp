/*
 * Describes the ledger, stored as network_usage_events although its types are named NetworkUsage;
 * queries need the stored name.
 */
#include "database/tables/network_usage_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& NetworkUsageTable::info()
{
    static const TableInfo table{"network_usage_events", kColumns, {.primaryKey = {"id"}}, NetworkUsageTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(NetworkUsage)

} // namespace tarlo
