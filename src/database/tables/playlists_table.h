/*
 * Declares server and local playlists in one table, told apart by is_local. That flag defaults to
 * 0, so a playlist made on the device must set it explicitly, or isOwnPlaylist will judge it by
 * its read-only flag and owner.
 */
#pragma once

#include "database/tables/table_definition.h"

namespace tarlo {

// Server playlists and playlists that exist only on this device.
#define TARLO_PLAYLISTS_COLUMNS(X) \
    X(id, "id", Text, NotNull, Req, nullptr, nullptr)                 \
    X(name, "name", Text, NotNull, Req, nullptr, nullptr)             \
    X(songCount, "song_count", Integer, Null, Opt, nullptr, nullptr)  \
    X(duration, "duration", Integer, Null, Opt, nullptr, nullptr)     \
    X(owner, "owner", Text, Null, Opt, nullptr, nullptr)              \
    X(isPublic, "is_public", Bool, Null, Opt, nullptr, nullptr)       \
    X(isLocal, "is_local", Bool, NotNull, Opt, "0", nullptr)          \
    X(readOnly, "read_only", Bool, Null, Opt, nullptr, nullptr)       \
    X(coverArt, "cover_art", Text, Null, Opt, nullptr, nullptr)       \
    X(comment, "comment", Text, Null, Opt, nullptr, nullptr)

// is_public, read_only and song_count may be null, which is distinct from false or 0, so readers
// must handle the absent case.
TARLO_DECLARE_TABLE(Playlists, TARLO_PLAYLISTS_COLUMNS, WithRowid)

} // namespace tarlo
