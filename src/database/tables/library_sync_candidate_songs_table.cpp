/*
 * Holds the shared description of the staged songs table; album_id is not in the key, so a song
 * can change albums in place.
 */
#include "database/tables/library_sync_candidate_songs_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& LibrarySyncCandidateSongsTable::info()
{
    static const TableInfo table{"library_sync_candidate_songs", kColumns, {.primaryKey = {"server_id", "generation", "id"}}, LibrarySyncCandidateSongsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(LibrarySyncCandidateSongs)

} // namespace tarlo
