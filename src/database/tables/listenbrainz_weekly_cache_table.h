/*
 * Declares one cached playlist per row, with its recommendations held as a single JSON text rather
 * than as child rows. Both counts start at 0 when an insert leaves them out, so a writer that
 * knows them must set them along with the JSON.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// The weekly ListenBrainz playlists of a user, one row per source patch.
#define TARLO_LISTEN_BRAINZ_WEEKLY_CACHE_COLUMNS(X) \
    X(listenBrainzUserName, "listen_brainz_user_name", Text, NotNull, Req, nullptr, nullptr)  \
    X(sourcePatch, "source_patch", Text, NotNull, Req, nullptr, nullptr)                      \
    X(playlistIdentifier, "playlist_identifier", Text, NotNull, Req, nullptr, nullptr)        \
    X(title, "title", Text, NotNull, Req, nullptr, nullptr)                                   \
    X(weekMarker, "week_marker", Text, Null, Opt, nullptr, nullptr)                           \
    X(playlistDate, "playlist_date", DateTime, Null, Opt, nullptr, nullptr)                   \
    X(recommendationsJson, "recommendations_json", Text, NotNull, Req, nullptr, nullptr)      \
    X(matchedCount, "matched_count", Integer, NotNull, Opt, "0", nullptr)                     \
    X(totalCount, "total_count", Integer, NotNull, Opt, "0", nullptr)                         \
    X(fetchedAt, "fetched_at", DateTime, NotNull, Req, nullptr, nullptr)

// Neither key column names a collation, so SQLite compares them by exact case: "Ann" and "ann"
// would be two users here.
TARLO_DECLARE_TABLE(ListenBrainzWeeklyCache, TARLO_LISTEN_BRAINZ_WEEKLY_CACHE_COLUMNS, WithRowid)

} // namespace tarlo
