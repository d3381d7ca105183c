/*
 * Describes play_queue_items, keyed by position rather than song, so the same song can be queued
 * more than once.
 */
#include "database/tables/play_queue_items_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& PlayQueueItemsTable::info()
{
    static const TableInfo table{"play_queue_items", kColumns, {.primaryKey = {"queue_id", "sort_order"}}, PlayQueueItemsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(PlayQueueItems)

} // namespace tarlo
