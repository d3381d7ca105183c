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

// One recommendation as the weekly cache stores it: "track", "status" (the
// match status's name) and "song" (the matched song, or null).
OrderedJson recommendationCacheJson(const ListenBrainzResolvedRecommendation& recommendation);
// The weekly cache row of a discover playlist: week marker from its date, or
// else from "week of <date>" in its title; the recommendations in cache form
// with their counts; fetched at its searchedAt, or `now` without one.
ListenBrainzWeeklyCacheTableCompanion weeklyCacheRowOf(const ListenBrainzDiscoverPlaylist& playlist,
                                                       const QString& userName, const QDateTime& now);
// Replaces the user's weekly rows by these playlists (those without a source
// patch are left out).
QCoro::Task<void> saveWeeklyDiscoverPlaylists(CacheDao& cache, QString userName,
                                              QList<ListenBrainzDiscoverPlaylist> playlists, QDateTime now);

// LibraryDao::resolveDiscoverPlaylistSongs for the playlists themselves.
QCoro::Task<QList<ListenBrainzDiscoverPlaylist>> resolveDiscoverPlaylistSongs(
    LibraryDao& library, QList<ListenBrainzDiscoverPlaylist> playlists);

} // namespace tarlo
