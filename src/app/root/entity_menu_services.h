#pragma once

#include "common_widgets/entity_menu_actions.h"
#include "common_widgets/entity_menu_view_model.h"

namespace tarlo {

class AppGraph;

// The menus' services that the state graph holds: the database, the
// library sync's album prefetch, the download worker (with the quality
// step's dialogs over the caller) and the playback handler's copy of a
// like. The queue, artist playback, playlist dialog, navigation and the
// confirmation are the caller's to add.
EntityMenuServices entityMenuServicesOf(AppGraph& graph);
EntityMenuSources entityMenuSourcesOf(AppGraph& graph);

} // namespace tarlo
