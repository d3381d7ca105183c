#pragma once

#include "common/required_hook.h"
#include "features/equalizer/presentation/eq_quick_controls.h"
#include "features/player/presentation/desktop_volume_slider_state.h"
#include "features/player/presentation/media_info_view_model.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/presentation/now_playing_seek_bar.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/player/presentation/playback_recovery.h"
#include "features/player/presentation/player_transport.h"
#include "features/player/presentation/queue_list_model.h"
#include "features/player/presentation/song_server_details.h"
#include "routing/app_shell_state.h"
#include "routing/live_playback_progress.h"
#include "routing/shell_playback.h"

#include <functional>
#include <memory>

namespace tarlo {

class EqController;
class SubsonicApiClient;
class TarloPlaybackHandler;

// The dependencies of the parts a shell makes, each asked for at the moment
// the part is made: the composition fills them, the shell never reads how.
struct AppShellParts {
    RequiredHook<AppShellPlayback::Deps()> playback;
    RequiredHook<ShellOfflineStatus::Deps()> offlineStatus;
    RequiredHook<PlayerTransportDeps()> transport;
    RequiredHook<LivePlaybackProgress::Deps()> livePlaybackProgress;
    RequiredHook<NowPlayingBodyModel::Deps()> nowPlayingBody;
    RequiredHook<PlaybackLyricsContentState::Deps()> lyricsContent;
    RequiredHook<SongServerDetailsCells::Deps()> songServerDetails;
    RequiredHook<MediaInfoViewModel::Deps()> mediaInfo;
    RequiredHook<MediaInfoPrefetch::Deps()> mediaInfoPrefetch;
    RequiredHook<PlaybackRecoveryService::Deps()> playbackRecovery;
    RequiredHook<PlaybackVolumeModel::Deps()> playbackVolume;
    RequiredHook<PlaybackSpeedQuickButtonModel::Deps()> speedQuickButton;
    RequiredHook<EqualizerQuickButtonModel::Deps()> equalizerQuickButton;
    RequiredHook<NowPlayingSeekBarModel::Deps()> seekBar;
    RequiredHook<NowPlayingInfoModel::Deps()> nowPlayingInfo;
    RequiredHook<QueueListModel::Deps()> queueList;
    // Reached when they are used, not when the shell is made.
    RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> subsonicApi;
    RequiredHook<PreferredMixMode()> preferredMixMode;
    RequiredHook<EqController&()> equalizer;
    // The quick equalizer controls; `openEqualizer` opens the equalizer page.
    RequiredHook<EqQuickControlsModel::Inputs(std::function<void()> openEqualizer)> eqQuickControls;
};

} // namespace tarlo
