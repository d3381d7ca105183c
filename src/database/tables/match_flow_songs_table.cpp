/*
 * Describes match_flow_songs, whose key admits a song once per flow but does not keep positions
 * unique.
 */
#include "database/tables/match_flow_songs_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& MatchFlowSongsTable::info()
{
    static const TableInfo table{"match_flow_songs", kColumns, {.primaryKey = {"flow_id", "song_id"}}, MatchFlowSongsTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(MatchFlowSongs)

} // namespace tarlo
