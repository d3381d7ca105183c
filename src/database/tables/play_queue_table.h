/*
 * Declares the saved queue's header with its playback state. The id is Req and not generated, so
 * the writer passes kPlayQueueId itself; the column list does not limit the table to one row.
 */
#pragma once

#include "database/tables/schema_enums.h"
#include "database/tables/table_definition.h"

namespace tarlo {

// The saved queue's header, a single row with id 1 (the key is the row id).
#define TARLO_PLAY_QUEUE_COLUMNS(X)                                                                          \
    X(id, "id", Integer, NotNull, Req, nullptr, nullptr)                                                     \
    X(currentIndex, "current_index", Integer, Null, Opt, nullptr, nullptr)                                   \
    X(shuffleMode, "shuffle_mode", Enum<ShuffleMode>, NotNull, Opt, "'off'", nullptr)                        \
    X(repeatMode, "repeat_mode", Enum<RepeatMode>, NotNull, Opt, "'off'", nullptr)                           \
    X(positionMs, "position_ms", Integer, NotNull, Opt, "0", nullptr)                                         \
    X(updatedAt, "updated_at", DateTime, NotNull, Req, nullptr, nullptr)

// position_ms holds milliseconds, while storedPositionMs takes microseconds: 1,500,000 from the
// engine belongs here as 1500.
TARLO_DECLARE_TABLE(PlayQueue, TARLO_PLAY_QUEUE_COLUMNS, NoRowid)

} // namespace tarlo
