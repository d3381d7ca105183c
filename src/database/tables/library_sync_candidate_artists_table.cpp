/*
 * Holds the shared description of the staged artists table, keyed so that an artist id is unique
 * within one server's generation.
 */
#include "database/tables/library_sync_candidate_artists_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncCandidateArtistsTable::info()
{
    static const TableInfo table{"library_sync_candidate_artists", kColumns, {.primaryKey = {"server_id", "generation", "id"}}, LibrarySyncCandidateArtistsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncCandidateArtists)

} // namespace tarlo
