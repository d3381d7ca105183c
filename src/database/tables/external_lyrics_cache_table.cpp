/*
 * Describes external_lyrics_cache to the shared table code with song_id as its key, and generates
 * its record functions.
 */
#include "database/tables/external_lyrics_cache_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ExternalLyricsCacheTable::info()
{
    static const TableInfo table{"external_lyrics_cache", kColumns, {.primaryKey = {"song_id"}}, ExternalLyricsCacheTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(ExternalLyricsCache)

} // namespace tarlo
