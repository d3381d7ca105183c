#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per song and genre key; written by SQL only.
#define TARLO_SONG_GENRE_INDEX_COLUMNS(X) \
    X(songId, "song_id", Text, NotNull, Req, nullptr, nullptr)      \
    X(genreKey, "genre_key", Text, NotNull, Req, nullptr, nullptr)  \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)           \
    X(source, "source", Text, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE_WITHOUT_COMPANION(SongGenreIndex, TARLO_SONG_GENRE_INDEX_COLUMNS)

} // namespace tarlo
