/*
 * Builds the single TableInfo of library_sync_state on first use, keyed by server_id, and defines
 * the table's record code.
 */
#include "database/tables/library_sync_state_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncStateTable::info()
{
    static const TableInfo table{"library_sync_state", kColumns, {.primaryKey = {"server_id"}}, LibrarySyncStateTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncState)

} // namespace tarlo
