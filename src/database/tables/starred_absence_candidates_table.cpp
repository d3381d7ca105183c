/*
 * Describes starred_absence_candidates, whose three-part key gives an item one row per server, so
 * a repeated absence must update that row.
 */
#include "database/tables/starred_absence_candidates_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& StarredAbsenceCandidatesTable::info()
{
    static const TableInfo table{"starred_absence_candidates", kColumns, {.primaryKey = {"server_id", "entity_type", "entity_id"}}, StarredAbsenceCandidatesTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(StarredAbsenceCandidates)

} // namespace tarlo
