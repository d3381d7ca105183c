/*
 * Lists the columns of the artists table once, as a macro that takes another macro X, so that the
 * generated types and the SQL column descriptions come from the same lines. Only id and name are
 * required. The two flags are NotNull and still optional because they have the SQL default 0, and
 * the remaining columns may be NULL.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// One row per artist of the library mirror, catalogue and provisional alike.
#define TARLO_ARTISTS_COLUMNS(X)                                                                             \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                                                        \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)                                                    \
    X(albumCount, "album_count", Integer, Null, Opt, nullptr, nullptr)                                       \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)                                              \
    X(coverArtRevision, "cover_art_revision", Integer, Null, Opt, nullptr, nullptr)                          \
    X(artistMbid, "artist_mbid", Text, Null, Opt, nullptr, nullptr)                                          \
    X(catalogAvailability, "catalog_availability", Text, Null, Opt, nullptr, nullptr)                        \
    X(starred, "starred", DateTime, Null, Opt, nullptr, nullptr)                                             \
    X(isProvisional, "is_provisional", Bool, NotNull, Opt, "0", nullptr)                                     \
    X(isExternal, "is_external", Bool, NotNull, Opt, "0", nullptr)                                           \
    X(catalogGeneration, "catalog_generation", Integer, Null, Opt, nullptr, nullptr)

// WithRowid settles the companion's kHasRowid, which ArtistsTable::info() passes on to the
// description.
TARLO_DECLARE_TABLE(Artists, TARLO_ARTISTS_COLUMNS, WithRowid)

} // namespace tarlo
