/*
 * Gathers from the state graph what the playlists page reads: its playlist cells, the viewer's
 * name, the ListenBrainz and trending cells, and the signals that should make it read again. The
 * functions keep a plain pointer to the graph and look values up at each call, so the graph must
 * outlive the inputs.
 */
#include "app/root/playlists_page_inputs.h"

#include "features/integrations/domain/integration_policy.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "providers/playlist_search_cells.h"

namespace tarlo {

PlaylistsPageModel::Inputs playlistsPageSourcesOf(AppGraph& graph)
{
    PlaylistsPageModel::Inputs inputs;
    inputs.cells = &graph.playlistSearch().playlists();
    AppGraph* g = &graph;
    inputs.viewer = [g]() -> std::optional<QString> {
        const auto& server = g->serverConfigState().model();
        return server ? std::optional<QString>(server->username) : std::nullopt;
    };
    inputs.listenBrainz = &graph.home().listenBrainzDiscoverStream();
    inputs.trending = &graph.home().trending();
    inputs.trendingShown = [g] {
        return g->integrations().policy().value().allowsFeature(IntegrationFeature::deezerTrending)
            && g->integrations().accountScope().value().has_value();
    };
    // These are the sources behind viewer and trendingShown. The connections belong to the context
    // object and end when it is destroyed.
    inputs.watchSources = [g](QObject* context, std::function<void()> changed) {
        QObject::connect(&g->serverConfigState(), &ServerConfigNotifier::changed, context, changed);
        QObject::connect(&g->integrations().policy(), &StateCell::changed, context, changed);
        QObject::connect(&g->integrations().accountScope(), &StateCell::changed, context, changed);
    };
    return inputs;
}

} // namespace tarlo
