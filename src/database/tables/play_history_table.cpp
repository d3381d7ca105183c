/*
 * Describes play_history, keyed by song and time, so replays accumulate unless their stored times
 * are equal.
 */
#include "database/tables/play_history_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& PlayHistoryTable::info()
{
    static const TableInfo table{"play_history", kColumns, {.primaryKey = {"song_id", "played_at"}}, PlayHistoryTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(PlayHistory)

} // namespace tarlo
