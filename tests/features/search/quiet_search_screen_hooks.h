/*
 * Supplies a complete set of search screen callbacks that do no work, so a view model can be built
 * without wiring up an app. Each source returns an empty optional, an empty cover watch or false,
 * and each action ignores its arguments. The value is built fresh on each call, so a test can
 * overwrite single members before moving it into the screen.
 */
#pragma once

#include "features/search/presentation/search_screen_view_model.h"

namespace tarlo::test {

// A search screen with nothing around it: no playlists or stations, online,
// and rows that lead nowhere. Tests replace the wires they watch.
inline SearchScreenHooks quietSearchScreenHooks()
{
    return {
        .playlists = [] { return std::optional<QList<PlaylistsTableData>>(); },
        .localStations = [] { return std::optional<QList<InternetRadioStation>>(); },
        .stations = [] { return std::optional<QList<InternetRadioStation>>(); },
        .currentStationId = [] { return std::optional<QString>(); },
        .offline = [] { return false; },
        .watched = {},
        .openArtist = [](const QString&, const QString&) {},
        .openAlbum = [](const QString&, const QString&, const std::optional<QString>&, const QString&) {},
        .openGenre = [](const QString&) {},
        .openPlaylist = [](const QString&) {},
        .playSong = [](const Song&) {},
        .toggleStation = [](const InternetRadioStation&, bool) {},
        .playArtist = [](const QString&, bool) {},
        .playAlbum = [](const QString&, bool) {},
        .runSongMenu = [](SearchSongAction, const Song&) {},
        .libraryArtistCover = [](const QString&) { return LibraryCoverWatch{}; },
        .libraryAlbumCover = [](const QString&) { return LibraryCoverWatch{}; },
        .watchArtworkSeed = [](const QString&, int, std::function<void(std::optional<quint32>)>) {
            // A null watch, and the callback passed in is dropped uncalled, so no seed colour
            // arrives unless a test replaces this hook.
            return std::unique_ptr<QObject>();
        },
    };
}

} // namespace tarlo::test
