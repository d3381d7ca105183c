/*
 * Describes scrobble_queue for the schema code: id is the key, and a session holds a song once per
 * provider and submission value.
 */
#include "database/tables/scrobble_queue_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ScrobbleQueueTable::info()
{
    static const TableInfo table{"scrobble_queue", kColumns, {.primaryKey = {"id"}, .uniqueKeys = {{"song_id", "provider", "submission", "session_key"}}}, ScrobbleQueueTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(ScrobbleQueue)

} // namespace tarlo
