/*
 * Declares the staging row for an album, which pairs the album's data with the sync's own
 * bookkeeping. CandidateStaging fills and updates these rows and later deletes them by generation.
 * No column references server_config, so deleting a server does not cascade here and the rows have
 * to be removed explicitly.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Albums staged for a sync generation before promotion.
#define TARLO_LIBRARY_SYNC_CANDIDATE_ALBUMS_COLUMNS(X) \
    X(serverId, "server_id", Integer, NotNull, Req, nullptr, nullptr)                  \
    X(generation, "generation", Integer, NotNull, Req, nullptr, nullptr)               \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                                  \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                              \
    X(artistId, "artist_id", Text, Null, Opt, nullptr, nullptr)                        \
    X(artistName, "artist_name", Text, Null, Opt, nullptr, nullptr)                    \
    X(artists, "artists", ArtistRefs, NotNull, Opt, "'[]'", nullptr)                   \
    X(songCount, "song_count", Integer, Null, Opt, nullptr, nullptr)                   \
    X(duration, "duration", Integer, Null, Opt, nullptr, nullptr)                      \
    X(year, "year", Integer, Null, Opt, nullptr, nullptr)                              \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)                        \
    X(releaseMbid, "release_mbid", Text, Null, Opt, nullptr, nullptr)                  \
    X(songsHydrated, "songs_hydrated", Bool, NotNull, Opt, "0", nullptr)               \
    X(carriedForward, "carried_forward", Bool, NotNull, Opt, "0", nullptr)             \
    X(starred, "starred", DateTime, Null, Opt, nullptr, nullptr)                       \
    X(userRating, "user_rating", Integer, Null, Opt, nullptr, nullptr)                 \
    X(playCount, "play_count", Integer, Null, Opt, nullptr, nullptr)                   \
    X(syncedAt, "synced_at", DateTime, Null, Opt, nullptr, nullptr)                    \
    X(serverCreatedAt, "server_created_at", DateTime, Null, Opt, nullptr, nullptr)     \
    X(recentlyAddedRank, "recently_added_rank", Integer, Null, Opt, nullptr, nullptr)  \
    X(applyState, "apply_state", Integer, Null, Opt, nullptr, nullptr)

// An album inserted without flags starts with songs_hydrated and carried_forward at 0, artists as
// an empty JSON array and apply_state null, meaning not classified yet; setApplyState later writes
// 1 for changed or 0 for unchanged. The rowid matters because deleteGenerationBatch selects its
// rows by it.
TARLO_DECLARE_TABLE(LibrarySyncCandidateAlbums, TARLO_LIBRARY_SYNC_CANDIDATE_ALBUMS_COLUMNS, WithRowid)

} // namespace tarlo
