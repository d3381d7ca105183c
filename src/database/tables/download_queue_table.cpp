/*
 * Describes the download_queue table to the shared table code, keyed by id, and generates its
 * record functions.
 */
#include "database/tables/download_queue_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& DownloadQueueTable::info()
{
    static const TableInfo table{"download_queue", kColumns, {.primaryKey = {"id"}}, DownloadQueueTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(DownloadQueue)

} // namespace tarlo
