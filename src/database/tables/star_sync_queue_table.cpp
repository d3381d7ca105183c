/*
 * Describes star_sync_queue with only the id as key, so several pending changes to one item can
 * coexist.
 */
#include "database/tables/star_sync_queue_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& StarSyncQueueTable::info()
{
    static const TableInfo table{"star_sync_queue", kColumns, {.primaryKey = {"id"}}, StarSyncQueueTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(StarSyncQueue)

} // namespace tarlo
