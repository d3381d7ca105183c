#pragma once

#include "common_widgets/entity_menu_actions.h"
#include "common_widgets/entity_menu_view_model.h"

namespace tarlo {

class AppGraph;

// The menus' services that the state graph holds: the database (likes
// and ratings through the star-sync queue), the queue controller, the
// library sync's album prefetch, the download worker (with the quality
// step's dialogs over the caller), the playback handler's copy of a like
// and ListenBrainz's feedback on it. Its confirmation says no until the
// caller puts the shell's dialog in; the playlist dialog and navigation
// are the caller's to add.
EntityMenuServices entityMenuServicesOf(AppGraph& graph);
EntityMenuSources entityMenuSourcesOf(AppGraph& graph);

class AppShellState;

// The menus' questions as the shell's dialog: no while no shell is open,
// so nothing is deleted unasked.
std::function<QCoro::Task<bool>(QObject* caller, ConfirmQuestion question)>
shellConfirmation(std::function<AppShellState*()> shell);

} // namespace tarlo
