#pragma once

#include "features/playlists/presentation/playlists_page_model.h"

namespace tarlo {

class AppGraph;

// The graph's cells the playlists page reads: the playlist cells, the
// viewer, the weekly ListenBrainz playlists and whether the chart shows.
// The navigation and dialog hooks are the caller's.
PlaylistsPageModel::SourceInputs playlistsPageSourcesOf(AppGraph& graph);

} // namespace tarlo
