#pragma once

// An artist page's and its "This Is" page's wires over the graph alone,
// as pages tried without a shell see them: the graph's library sync, queue
// and the collection's playback, and nothing behind the shell's notices,
// navigation and downloads. A test replaces the wires it observes.

#include "features/library/presentation/artist_detail_view_model.h"
#include "app/wiring/player_wiring.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/presentation/collection_playback.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "providers/queue_cells.h"

namespace tarlo::test {

inline ArtistDetailViewModel::Inputs artistDetailInputsOver(AppGraph& graph)
{
    return ArtistDetailViewModel::Inputs{
        .hydrate = [&graph](QString artistId) { return graph.librarySync().controller().hydrateArtist(artistId); },
        .refresh = [&graph](QString artistId) { return graph.librarySync().controller().refreshArtist(artistId); },
        .timers = nullptr,
        .notice = [](QString, DetailNoticeLevel) {},
        .openArtistSearch = [](QString) {},
        .openAlbum = [](QString, QString) {},
        .catalogue = nullptr,
        .openTopTracks = [](QString) {},
        .openRemoteAlbum = [](QString, QString, QString) {},
        .openArtist = [](QString, QString) {},
        .openArtistsSearch = [](QString) {},
        .playSongs = [&graph](QList<Song> songs, int index) { playRemoteSongInCollection(collectionPlaybackDepsOf(graph), songs, index, true); },
    };
}

inline ArtistTopTracksPlaylistViewModel::Inputs artistTopTracksInputsOver(AppGraph& graph)
{
    return ArtistTopTracksPlaylistViewModel::Inputs{
        .catalogue = nullptr,
        .openSearch = [](QString) {},
        .playSongs =
            [&graph](QList<Song> songs, int index, std::optional<QStringList> originalOrder) {
                playRankedSongs(graph.queue().controller(), std::move(songs), index, std::move(originalOrder));
            },
        .playTapped = [&graph](QList<Song> songs, int index) { playRemoteSongInCollection(collectionPlaybackDepsOf(graph), songs, index, true); },
        .timers = nullptr,
        .downloadSongs = [](QStringList) -> QCoro::Task<void> { co_return; },
    };
}

} // namespace tarlo::test
