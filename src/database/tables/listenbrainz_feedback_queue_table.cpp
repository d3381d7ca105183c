/*
 * Describes listenbrainz_feedback_queue, where the unique song_id makes a plain second insert for
 * a song conflict, although id is the primary key.
 */
#include "database/tables/listenbrainz_feedback_queue_table.h"

#include "database/tables/table_records.h"

namespace tarlo {

const TableInfo& ListenBrainzFeedbackQueueTable::info()
{
    static const TableInfo table{"listenbrainz_feedback_queue", kColumns, {.primaryKey = {"id"}, .uniqueKeys = {{"song_id"}}}, ListenBrainzFeedbackQueueTableCompanion::kHasRowid};
    return table;
}

TARLO_DEFINE_TABLE_RECORDS(ListenBrainzFeedbackQueue)

} // namespace tarlo
