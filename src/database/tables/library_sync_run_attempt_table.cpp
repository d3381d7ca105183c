/*
 * Holds the shared description of the run attempt table, keyed by a generated id that run outcomes
 * can refer to.
 */
#include "database/tables/library_sync_run_attempt_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncRunAttemptTable::info()
{
    static const TableInfo table{"library_sync_run_attempt", kColumns, {.primaryKey = {"id"}}, LibrarySyncRunAttemptTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncRunAttempt)

} // namespace tarlo
