/*
 * Describes song_search_text, keyed by song_id alone, so a song's text must be replaced rather
 * than added twice.
 */
#include "database/tables/song_search_text_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& SongSearchTextTable::info()
{
    static const TableInfo table{"song_search_text", kColumns, {.primaryKey = {"song_id"}}, false};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(SongSearchText)

} // namespace tarlo
