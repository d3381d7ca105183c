/*
 * Lists the columns of album_info_cache once, as a macro from which the table's declarations are
 * generated.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Album information from the server, one row per album id.
#define TARLO_ALBUM_INFO_CACHE_COLUMNS(X) \
    X(albumId, "album_id", Text, NotNull, Req, nullptr, nullptr)              \
    X(notes, "notes", Text, Null, Opt, nullptr, nullptr)                      \
    X(musicBrainzId, "music_brainz_id", Text, Null, Opt, nullptr, nullptr)    \
    X(lastFmUrl, "last_fm_url", Text, Null, Opt, nullptr, nullptr)            \
    X(smallImageUrl, "small_image_url", Text, Null, Opt, nullptr, nullptr)    \
    X(mediumImageUrl, "medium_image_url", Text, Null, Opt, nullptr, nullptr)  \
    X(largeImageUrl, "large_image_url", Text, Null, Opt, nullptr, nullptr)    \
    X(fetchedAt, "fetched_at", DateTime, NotNull, Req, nullptr, nullptr)

// Only album_id and fetched_at are NotNull and Req, so a row can record a fetch that brought none
// of the other values.
TARLO_DECLARE_TABLE(AlbumInfoCache, TARLO_ALBUM_INFO_CACHE_COLUMNS, WithRowid)

} // namespace tarlo
