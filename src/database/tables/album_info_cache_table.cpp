/*
 * Describes the album_info_cache table and defines its record code.
 */
#include "database/tables/album_info_cache_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& AlbumInfoCacheTable::info()
{
    // Built on the first call; later calls return the same object.
    static const TableInfo table{"album_info_cache", kColumns, {.primaryKey = {"album_id"}}, AlbumInfoCacheTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(AlbumInfoCache)

} // namespace tarlo
