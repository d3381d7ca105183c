/*
 * Collects from the graph what the root view's state depends on: references to its services and
 * closures for the actions it triggers. The closures keep a plain graph pointer, so they rely on
 * the graph outliving the state. Two of them also check for disposal, since a graph can be
 * disposed while it still exists.
 */
#include "app/wiring/app_state_wiring.h"

#include "app/wiring/album_card_colours.h"
#include "app/wiring/settings_screens.h"
#include "app/wiring/shell_wiring.h"
#include "common/detached_task.h"
#include "database/daos/history_dao.h"
#include "providers/app_graph.h"
#include "providers/playback_state_cells.h"
#include "providers/preference_cells.h"

#include <QMetaEnum>

namespace tarlo {

TarloAppState::Deps tarloAppStateDepsOf(AppGraph& graph)
{
    AppGraph* g = &graph;
    return TarloAppState::Deps{
        .database = graph.database(),
        .playerState = graph.playbackState().playerState(),
        .coverArtImages = coverArtImageHubDepsOf(graph),
        .albumCards = albumCardServices(graph),
        .appearance = graph.appearance(),
        .sessionTransitions = graph.sessionTransitions(),
        .appSettings = graph.appSettings(),
        .followAutoLooks = [g] { autoLooksCoordinatorOf(*g); },
        .accentSources = dynamicAccentSourcesDepsOf(graph),
        .appLocale = graph.appLocale(),
        .secureStorage = graph.secureStorage(),
        .sessionGates = graph.sessionGates(),
        .serverConfig = graph.serverConfigState(),
        .startSessionServices = [g] { g->startSessionServices(); },
        .stopSessionServices = [g] { g->stopSessionServices(); },
        .recordRecentSearch =
            [g](const QString& query) {
                // Captures nothing and takes its inputs as parameters, which are copied into the
                // coroutine frame. This local lambda is destroyed when the hook returns, while the
                // write may still be suspended.
                auto record = [](AppGraph* graph, QString text) -> QCoro::Task<void> {
                    if (graph->isDisposed()) {
                        co_return;
                    }
                    co_await graph->database().historyDao().addRecentSearch(std::move(text));
                };
                launchDetached(record(g, query), QStringLiteral("Recording the recent search"));
            },
        .setLibrarySection =
            [g](const QString& section) {
                // The section arrives as the enumerator's name. keyToValue gives -1 for an unknown
                // name, which the check below drops, leaving the stored preference as it was.
                const int value = QMetaEnum::fromType<LibrarySection>().keyToValue(section.toLatin1().constData());
                if (value >= 0 && !g->isDisposed()) {
                    g->preferences().librarySection().setValue(LibrarySection(value));
                }
            },
    };
}

} // namespace tarlo
