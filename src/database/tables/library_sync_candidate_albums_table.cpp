/*
 * Holds the shared description of the staged albums table, whose three-part key lets one album id
 * exist in several generations at once.
 */
#include "database/tables/library_sync_candidate_albums_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncCandidateAlbumsTable::info()
{
    static const TableInfo table{"library_sync_candidate_albums", kColumns, {.primaryKey = {"server_id", "generation", "id"}}, LibrarySyncCandidateAlbumsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncCandidateAlbums)

} // namespace tarlo
