/*
 * Describes the album_artist_index table, keyed by album_id.
 */
#include "database/tables/album_artist_index_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& AlbumArtistIndexTable::info()
{
    // With no companion to supply kHasRowid, the flag is given directly.
    static const TableInfo table{"album_artist_index", kColumns, {.primaryKey = {"album_id"}}, false};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(AlbumArtistIndex)

} // namespace tarlo
