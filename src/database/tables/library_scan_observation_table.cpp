/*
 * Holds the single shared description of the library_scan_observation table, keyed by server_id
 * alone, so a server has one row at most.
 */
#include "database/tables/library_scan_observation_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibraryScanObservationTable::info()
{
    static const TableInfo table{"library_scan_observation", kColumns, {.primaryKey = {"server_id"}}, LibraryScanObservationTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibraryScanObservation)

} // namespace tarlo
