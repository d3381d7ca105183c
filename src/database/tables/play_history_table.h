#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per recorded play of a song.
#define TARLO_PLAY_HISTORY_COLUMNS(X) \
    X(songId, "song_id", Text, NotNull, Req, nullptr, "REFERENCES songs (id) ON DELETE CASCADE")  \
    X(playedAt, "played_at", DateTime, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(PlayHistory, TARLO_PLAY_HISTORY_COLUMNS, WithRowid)

} // namespace tarlo
