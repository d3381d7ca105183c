#pragma once

#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_parts.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_commands.h"
#include "routing/live_playback_progress.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "routing/shell_playback.h"
#include "routing/shell_preferred_mix.h"
#include "common_widgets/cover_art_image_services.h"
#include "theme/dynamic_accent_sources.h"

#include <memory>

namespace tarlo {

class AppGraph;
class CoverArtImageHub;
class DynamicAccentColorCache;

// The shell's parts' dependencies over the graph. The graph must outlive
// every part made with them.
ShellOfflineStatus::Deps shellOfflineStatusDepsOf(AppGraph& graph);
AppShellPlayback::Deps shellPlaybackDepsOf(AppGraph& graph);
PlayerTransportDeps playerTransportDepsOf(AppGraph& graph);
LivePlaybackProgress::Deps livePlaybackProgressDepsOf(AppGraph& graph);
NowPlayingBodyModel::Deps nowPlayingBodyDepsOf(AppGraph& graph);
PlaybackLyricsContentState::Deps playbackLyricsContentDepsOf(AppGraph& graph);
// Starts the mix-mode reconciliation, which runs while the mix is held.
PreferredMix::Deps preferredMixDepsOf(AppGraph& graph);
DesktopCommandRunner::Deps desktopCommandRunnerDepsOf(AppGraph& graph);

// The cover views' hub's reads over the graph; the graph must outlive the hub.
CoverArtImageHubDeps coverArtImageHubDepsOf(AppGraph& graph);
DynamicAccentSources::Deps dynamicAccentSourcesDepsOf(AppGraph& graph);

// The cells and controllers the shell reads, reached as the shell is made.
AppShellDeps appShellDepsOf(AppGraph& graph);

// The shell's parts over the graph, each made as the shell asks for it.
AppShellParts shellPartsOf(AppGraph& graph);

// The shell's wires to the cover-art services and the now-playing
// warm-ups. The hub and the graph must outlive the shell.
AppShellPorts shellPortsOf(AppGraph& graph, CoverArtImageHub& images, std::shared_ptr<DynamicAccentColorCache> accents);

} // namespace tarlo
