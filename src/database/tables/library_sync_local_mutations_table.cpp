/*
 * Holds the shared description of the local mutations table, keyed by its own id, so one entity
 * can have several entries.
 */
#include "database/tables/library_sync_local_mutations_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncLocalMutationsTable::info()
{
    static const TableInfo table{"library_sync_local_mutations", kColumns, {.primaryKey = {"id"}}, LibrarySyncLocalMutationsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncLocalMutations)

} // namespace tarlo
