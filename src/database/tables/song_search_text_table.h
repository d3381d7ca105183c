#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Folded search text and match keys of each song; written by SQL only.
#define TARLO_SONG_SEARCH_TEXT_COLUMNS(X) \
    X(songId, "song_id", Text, NotNull, Req, nullptr, nullptr)          \
    X(source, "source", Text, NotNull, Req, nullptr, nullptr)           \
    X(searchText, "search_text", Text, NotNull, Req, nullptr, nullptr)  \
    X(matchTitle, "match_title", Text, Null, Opt, nullptr, nullptr)     \
    X(matchArtist, "match_artist", Text, Null, Opt, nullptr, nullptr)   \
    X(matchAlbum, "match_album", Text, Null, Opt, nullptr, nullptr)

TARLO_DECLARE_TABLE_WITHOUT_COMPANION(SongSearchText, TARLO_SONG_SEARCH_TEXT_COLUMNS)

} // namespace tarlo
