#pragma once

#include "features/playlists/data/playlist_actions.h"
#include "providers/playlist_providers.h"
#include "features/search/data/search_pipeline.h"

#include <memory>

namespace tarlo {

class AppGraph;

// The playlist cells, the one PlaylistActions (playlistActionsProvider) and
// the search pipeline of the state graph, wired to its server, sync,
// settings and integrations.
class PlaylistSearchCells {
public:
    explicit PlaylistSearchCells(AppGraph& graph);
    ~PlaylistSearchCells();

    PlaylistCells& playlists() { return *cells_; }
    PlaylistActions& actions() { return *actions_; }
    // debouncedSearchProvider: one per search screen, which owns it.
    std::unique_ptr<SearchPipeline> makeSearchPipeline();
    void disposeFamilies();

private:
    void updateAvailability();

    AppGraph& graph_;
    std::unique_ptr<PlaylistCells> cells_;
    std::unique_ptr<PlaylistActions> actions_;
    std::unique_ptr<QObject> context_;
};

} // namespace tarlo
