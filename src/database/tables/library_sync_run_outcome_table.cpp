/*
 * Holds the shared description of the run outcome table, keyed by a generated id and not by the
 * request.
 */
#include "database/tables/library_sync_run_outcome_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncRunOutcomeTable::info()
{
    static const TableInfo table{"library_sync_run_outcome", kColumns, {.primaryKey = {"id"}}, LibrarySyncRunOutcomeTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncRunOutcome)

} // namespace tarlo
