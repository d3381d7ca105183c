#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The artist keys of each album; written by SQL only.
#define TARLO_ALBUM_ARTIST_INDEX_COLUMNS(X) \
    X(albumId, "album_id", Text, NotNull, Req, nullptr, nullptr)        \
    X(source, "source", Text, NotNull, Req, nullptr, nullptr)           \
    X(artistKeys, "artist_keys", Text, NotNull, Req, nullptr, nullptr)

TARLO_DECLARE_TABLE_WITHOUT_COMPANION(AlbumArtistIndex, TARLO_ALBUM_ARTIST_INDEX_COLUMNS)

} // namespace tarlo
