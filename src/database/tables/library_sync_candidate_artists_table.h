/*
 * Declares the staging row for an artist, which CandidateStaging::replaceArtists writes a whole
 * generation at a time. A null apply_state means the row has not been classified. As with the
 * other staging tables, nothing cascades from server_config, and batch deletion finds the rows by
 * rowid.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Artists staged for a sync generation before promotion.
#define TARLO_LIBRARY_SYNC_CANDIDATE_ARTISTS_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, nullptr)     \
    X(generation, "generation", Integer, NotNull, Req, nullptr, nullptr)  \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                     \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                 \
    X(albumCount, "album_count", Integer, Null, Opt, nullptr, nullptr)    \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)           \
    X(artistMbid, "artist_mbid", Text, Null, Opt, nullptr, nullptr)       \
    X(starred, "starred", DateTime, Null, Opt, nullptr, nullptr)          \
    X(applyState, "apply_state", Integer, Null, Opt, nullptr, nullptr)

TARLO_DECLARE_TABLE(LibrarySyncCandidateArtists, TARLO_LIBRARY_SYNC_CANDIDATE_ARTISTS_COLUMNS, WithRowid)

} // namespace tarlo
