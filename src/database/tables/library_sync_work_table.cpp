/*
 * Describes library_sync_work on the first info() call and hands out that same object afterwards;
 * server, kind and entity together identify a row.
 */
#include "database/tables/library_sync_work_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncWorkTable::info()
{
    static const TableInfo table{"library_sync_work", kColumns, {.primaryKey = {"id"}, .uniqueKeys = {{"server_id", "kind", "entity_id"}}}, LibrarySyncWorkTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncWork)

} // namespace tarlo
