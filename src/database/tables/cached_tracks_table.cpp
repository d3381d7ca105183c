/*
 * Describes the cached_tracks table, keyed by song_id, and generates its record operations from
 * the column list.
 */
#include "database/tables/cached_tracks_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& CachedTracksTable::info()
{
    static const TableInfo table{"cached_tracks", kColumns, {.primaryKey = {"song_id"}}, CachedTracksTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(CachedTracks)

} // namespace tarlo
