/*
 * Holds the shared description of the operation ledger, keyed by a generated id, so repeated
 * operations each get their own row.
 */
#include "database/tables/library_sync_operation_ledger_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncOperationLedgerTable::info()
{
    static const TableInfo table{"library_sync_operation_ledger", kColumns, {.primaryKey = {"id"}}, LibrarySyncOperationLedgerTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncOperationLedger)

} // namespace tarlo
