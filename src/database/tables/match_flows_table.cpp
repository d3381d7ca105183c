/*
 * Describes match_flows, keyed by id alone, so renaming a flow leaves its song rows attached.
 */
#include "database/tables/match_flows_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& MatchFlowsTable::info()
{
    static const TableInfo table{"match_flows", kColumns, {.primaryKey = {"id"}}, MatchFlowsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(MatchFlows)

} // namespace tarlo
