/*
 * Gathers what the playlists page reads from the graph: cells and streams by address, the viewer
 * and the trending switch as functions that read afresh at each call, and a hook that reports when
 * their answers may have changed.
 */
#include "app/wiring/playlists_page_inputs.h"

#include "features/integrations/domain/integration_policy.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/app_graph.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "providers/playlist_search_cells.h"

namespace tarlo {

PlaylistsPageModel::SourceInputs playlistsPageSourcesOf(AppGraph& graph)
{
    AppGraph* g = &graph;
    return {
        .cells = &graph.playlistSearch().playlists(),
        .viewer = [g]() -> std::optional<QString> {
            const auto& server = g->serverConfigState().model();
            return server ? std::optional<QString>(server->username) : std::nullopt;
        },
        .listenBrainz = &graph.home().listenBrainzDiscoverStream(),
        .trendingShown =
            [g] {
                // Trending needs both: a policy that allows the feature and an account scope that
                // is set.
                return g->integrations().policy().value().allowsFeature(IntegrationFeature::deezerTrending)
                    && g->integrations().accountScope().value().has_value();
            },
        .trending = &graph.home().trending(),
        .watchSources =
            [g](QObject* context, std::function<void()> changed) {
                // These three signals match what viewer and trendingShown read. A new source read
                // there needs its connection here, or the page would keep an old answer.
                // Destroying context ends them.
                QObject::connect(&g->serverConfigState(), &ServerConfigNotifier::changed, context, changed);
                QObject::connect(&g->integrations().policy(), &StateCell::changed, context, changed);
                QObject::connect(&g->integrations().accountScope(), &StateCell::changed, context, changed);
            },
    };
}

} // namespace tarlo
