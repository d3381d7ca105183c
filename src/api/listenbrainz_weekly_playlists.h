#pragma once

#include "api/models/listenbrainz_models.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"

#include <QList>

#include <qcoro/qcorotask.h>

namespace tarlo {

// The discover playlists of weekly cache entries (CacheDao::loadWeeklyPlaylists),
// in their order. An entry that does not read back is left out and logged as
// "ListenBrainz discover ignored corrupt weekly cache: sourcePatch="<patch>"
// error=<error>.".
QList<ListenBrainzDiscoverPlaylist> weeklyDiscoverPlaylists(const QList<WeeklyPlaylistCacheEntry>& entries);

// The songs of the playlist's recommendations, in order, as the library
// checks them.
DiscoverPlaylistSongs discoverPlaylistSongsOf(const ListenBrainzDiscoverPlaylist& playlist);
// The playlist with the library's findings applied: a song the library holds
// gets its row as localSong; a gone one makes its recommendation unmatched
// with no song.
ListenBrainzDiscoverPlaylist withDiscoverPlaylistSongs(ListenBrainzDiscoverPlaylist playlist,
                                                       const DiscoverPlaylistSongs& songs);

// LibraryDao::resolveDiscoverPlaylistSongs for the playlists themselves.
QCoro::Task<QList<ListenBrainzDiscoverPlaylist>> resolveDiscoverPlaylistSongs(
    LibraryDao& library, QList<ListenBrainzDiscoverPlaylist> playlists);

} // namespace tarlo
