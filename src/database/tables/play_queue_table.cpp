/*
 * Describes play_queue, the parent that play_queue_items rows refer to through their queue_id.
 */
#include "database/tables/play_queue_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& PlayQueueTable::info()
{
    static const TableInfo table{"play_queue", kColumns, {.primaryKey = {"id"}}, PlayQueueTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(PlayQueue)

} // namespace tarlo
