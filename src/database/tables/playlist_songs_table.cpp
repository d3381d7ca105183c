/*
 * Describes playlist_songs, keyed by playlist and position, so a playlist may repeat a song but
 * not a position.
 */
#include "database/tables/playlist_songs_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& PlaylistSongsTable::info()
{
    static const TableInfo table{"playlist_songs", kColumns, {.primaryKey = {"playlist_id", "sort_order"}}, PlaylistSongsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(PlaylistSongs)

} // namespace tarlo
