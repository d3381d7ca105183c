#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The entries of each playlist, one row per position.
#define TARLO_PLAYLIST_SONGS_COLUMNS(X) \
    X(playlistId, "playlist_id", Text, NotNull, Req, nullptr, "REFERENCES playlists (id) ON DELETE CASCADE")  \
    X(songId, "song_id", Text, NotNull, Req, nullptr, "REFERENCES songs (id) ON DELETE CASCADE")              \
    X(sortOrder, "sort_order", Integer, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE(PlaylistSongs, TARLO_PLAYLIST_SONGS_COLUMNS, WithRowid)

} // namespace tarlo
