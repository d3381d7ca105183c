/*
 * Holds the column list of the albums table and generates its declarations from it. Each X entry
 * gives the member name, the SQL name, the value type, whether NULL is allowed, whether a value is
 * required, and then an SQL default and an extra constraint, with nullptr for none. The source
 * file adds the primary key, which the list itself does not mark.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per album of the library mirror, catalogue and provisional alike.
#define TARLO_ALBUMS_COLUMNS(X)                                                                              \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                                                        \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                                                    \
    X(artistId, "artist_id", Text, Null, Opt, nullptr, "REFERENCES artists (id) ON DELETE SET NULL")         \
    X(artistName, "artist_name", Text, Null, Opt, nullptr, nullptr)                                          \
    X(artists, "artists", ArtistRefs, NotNull, Opt, "'[]'", nullptr)                                         \
    X(songCount, "song_count", Integer, Null, Opt, nullptr, nullptr)                                         \
    X(duration, "duration", Integer, Null, Opt, nullptr, nullptr)                                            \
    X(year, "year", Integer, Null, Opt, nullptr, nullptr)                                                    \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)                                              \
    X(coverArtRevision, "cover_art_revision", Integer, Null, Opt, nullptr, nullptr)                          \
    X(releaseMbid, "release_mbid", Text, Null, Opt, nullptr, nullptr)                                        \
    X(catalogAvailability, "catalog_availability", Text, Null, Opt, nullptr, nullptr)                        \
    X(songsHydrated, "songs_hydrated", Bool, NotNull, Opt, "0", nullptr)                                     \
    X(songsVerifiedAt, "songs_verified_at", DateTime, Null, Opt, nullptr, nullptr)                           \
    X(starred, "starred", DateTime, Null, Opt, nullptr, nullptr)                                             \
    X(userRating, "user_rating", Integer, Null, Opt, nullptr, nullptr)                                       \
    X(playCount, "play_count", Integer, Null, Opt, nullptr, nullptr)                                         \
    X(syncedAt, "synced_at", DateTime, Null, Opt, nullptr, nullptr)                                          \
    X(serverCreatedAt, "server_created_at", DateTime, Null, Opt, nullptr, nullptr)                           \
    X(recentlyAddedRank, "recently_added_rank", Integer, Null, Opt, nullptr, nullptr)                        \
    X(isProvisional, "is_provisional", Bool, NotNull, Opt, "0", nullptr)                                     \
    X(isExternal, "is_external", Bool, NotNull, Opt, "0", nullptr)                                           \
    X(catalogGeneration, "catalog_generation", Integer, Null, Opt, nullptr, nullptr)

// Only id and name are Req. The four columns that are NotNull yet Opt, namely artists,
// songs_hydrated, is_provisional and is_external, each carry an SQL default, so an insert that
// names just id and name gets '[]' and three zeros there; a new column of that sort needs a
// default as well. Deleting an artist sets artist_id to NULL through the foreign key, but that
// action leaves artist_name and artists as they were.
TARLO_DECLARE_TABLE(Albums, TARLO_ALBUMS_COLUMNS, WithRowid)

} // namespace tarlo
