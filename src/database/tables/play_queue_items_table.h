/*
 * Declares the queue entries, which vanish with either their queue or their song. Losing a song
 * can leave a gap: deleting the one at position 1 of 0, 1, 2 leaves 0 and 2, with no renumbering.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The songs of the saved queue, one row per position.
#define TARLO_PLAY_QUEUE_ITEMS_COLUMNS(X) \
    X(queueId, "queue_id", Integer, NotNull, Req, nullptr, "REFERENCES play_queue (id) ON DELETE CASCADE")  \
    X(songId, "song_id", Text, NotNull, Req, nullptr, "REFERENCES songs (id) ON DELETE CASCADE")            \
    X(sortOrder, "sort_order", Integer, NotNull, Req, nullptr, nullptr)                                     \
    X(originalOrder, "original_order", Integer, Null, Opt, nullptr, nullptr)

TARLO_DECLARE_TABLE(PlayQueueItems, TARLO_PLAY_QUEUE_ITEMS_COLUMNS, WithRowid)

} // namespace tarlo
