#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The songs of each match flow; position 0 is the master.
#define TARLO_MATCH_FLOW_SONGS_COLUMNS(X) \
    X(flowId, "flow_id", Text, NotNull, Req, nullptr, "REFERENCES match_flows (id) ON DELETE CASCADE")  \
    X(songId, "song_id", Text, NotNull, Req, nullptr, nullptr)                                          \
    X(sortOrder, "sort_order", Integer, NotNull, Req, nullptr, nullptr)                                 \
    X(addedAt, "added_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(MatchFlowSongs, TARLO_MATCH_FLOW_SONGS_COLUMNS, WithRowid)

} // namespace tarlo
