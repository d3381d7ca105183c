#pragma once

#include "api/models/listenbrainz_models.h"
#include "common/async_value.h"
#include "database/tables/playlists_table.h"
#include "features/library/domain/artist_top_tracks.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

enum class PlaylistLibrarySection { yours, madeForYou, other };

// One entry of the playlists page: a playlist row, a ListenBrainz
// recommendation, or the catalogue's chart.
struct PlaylistLibraryItem {
    PlaylistLibrarySection section = PlaylistLibrarySection::yours;
    std::optional<PlaylistsTableData> playlist;
    std::optional<ListenBrainzDiscoverPlaylist> listenBrainzPlaylist;
    bool isTrending = false;
    std::optional<QList<ResolvedArtistTopTrack>> trendingTracks;
};

struct PlaylistLibrarySources {
    // The playlists cell: loading, a list, or an error before any list.
    AsyncValue<QList<PlaylistsTableData>> playlists;
    std::optional<QString> viewer;
    // The current weekly playlists, none while loading or after an error.
    std::optional<QList<ListenBrainzDiscoverPlaylist>> listenBrainz;
    // The trending feature is allowed and a server account is signed in.
    bool trendingShown = false;
    std::optional<QList<ResolvedArtistTopTrack>> trendingTracks;
};

// The page's sections: the editable playlists by name, then the made-for-you
// entries, then every other playlist by name. With no playlists yet and
// nothing made for the listener, the playlists' own loading or error.
AsyncValue<QList<PlaylistLibraryItem>> playlistLibraryItems(const PlaylistLibrarySources& sources);

} // namespace tarlo
