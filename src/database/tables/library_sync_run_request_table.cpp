/*
 * Holds the shared description of the run request table, whose id is what attempts and outcomes
 * refer to.
 */
#include "database/tables/library_sync_run_request_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncRunRequestTable::info()
{
    static const TableInfo table{"library_sync_run_request", kColumns, {.primaryKey = {"id"}}, LibrarySyncRunRequestTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncRunRequest)

} // namespace tarlo
