/*
 * Describes song_genre_index, whose paired key lets a song have many genres but each genre_key
 * only once.
 */
#include "database/tables/song_genre_index_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& SongGenreIndexTable::info()
{
    static const TableInfo table{"song_genre_index", kColumns, {.primaryKey = {"song_id", "genre_key"}}, false};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(SongGenreIndex)

} // namespace tarlo
