#pragma once

// A now-playing body's wires for a body made without a shell: every link
// is inert, and a test assigns the ones it watches.

#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/now_playing_body_model.h"

namespace tarlo::test {

inline NowPlayingBodyPorts inertNowPlayingBodyPorts()
{
    return NowPlayingBodyPorts{
        .onClose = [] {},
        .setBackInterceptor = [](std::optional<std::function<bool()>>, const void*) {},
        .notify = [](QString, bool) {},
        .onFailure = [](std::exception_ptr) {},
        .openQueueOverlay = [] {},
        .openEqualizer = [] {},
        .openTrackInfo = [] {},
        .fullscreenLyricsMode = [] { return false; },
        .equalizerSupported = [] { return false; },
        .openTitle = [](QString, QString, QString, QString) {},
        .openArtist = [](QString, QString) {},
        .openAlbum = [](QString, QString, QString, QString) {},
        .openSearch = [](QString, SearchResultType) {},
        .prewarmCover = [](QString) {},
    };
}

// A seek bar's wires without a shell: no haptics, refusals only logged.
inline NowPlayingSeekBarModel::Inputs inertSeekBarInputs()
{
    return NowPlayingSeekBarModel::Inputs{.releaseTick = [] {}, .commandFailed = [](std::exception_ptr) {}};
}

} // namespace tarlo::test
