#pragma once

#include "api/models/album.h"
#include "api/models/playlist.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/library_sync_candidate_albums_table.h"
#include "database/tables/library_sync_candidate_artists_table.h"
#include "database/tables/library_sync_candidate_songs_table.h"
#include "database/tables/songs_table.h"

#include <chrono>
#include <optional>

namespace tarlo {

// Whether a staged row must be written over the live row of its id (none
// when there is no live row). Only catalogue columns count: stars, ratings,
// revisions, sync times and ranks never make a row changed.
bool artistNeedsApply(const LibrarySyncCandidateArtistsTableData& staged, const std::optional<ArtistsTableData>& live);
bool albumNeedsApply(const LibrarySyncCandidateAlbumsTableData& staged, const std::optional<AlbumsTableData>& live);
bool songNeedsApply(const LibrarySyncCandidateSongsTableData& staged, const std::optional<SongsTableData>& live);

// The adaptive page bound of the diff: halved after a page over 100 ms,
// doubled after one under 80 ms (40 ms when no song is protected), always
// within 96..384.
int nextDiffPageLimit(int limit, std::chrono::milliseconds pageTime, bool hasProtectedSongs);

// The checks that keep an untrustworthy detail from being written. Each
// throws SubsonicIncompleteResponseException (structural for identity and
// membership violations).
void validateAlbumDetail(const Album& album, const QString& requestedId, bool allowExternalReferences = false,
                         bool requireCanonical = false);
// validateAlbumDetail with both flags, then the album without its
// external songs.
Album validateAlbumSongs(const Album& album, const QString& requestedId);
void validatePlaylistMembership(const Playlist& playlist, const QString& requestedId);

} // namespace tarlo
