/*
 * Holds the shared description of the lease table; with no companion class to supply kHasRowid,
 * the flag is written out as false.
 */
#include "database/tables/library_sync_execution_lease_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncExecutionLeaseTable::info()
{
    static const TableInfo table{"library_sync_execution_lease", kColumns, {.primaryKey = {"server_id"}}, false};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(LibrarySyncExecutionLease)

} // namespace tarlo
