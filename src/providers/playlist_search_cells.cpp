/*
 * Wires playlists and search to the AppGraph through callbacks that read the server client and the
 * settings at call time, not at construction. Changes of network type, server client, reachability
 * and settings flow into PlaylistCells, after one push at the end of construction. PlaylistActions
 * calls back into the same PlaylistCells by raw pointer, which fixes the order of teardown. Search
 * pipelines are built on request and belong to the caller.
 */
#include "providers/playlist_search_cells.h"

#include "providers/diagnostics_cells.h"

#include "features/library/data/library_sync_controller.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"

namespace tarlo {

namespace {

// A named coroutine copies its parameters into its own frame. Were the calling lambda a coroutine
// itself, the captured graph pointer would live in the closure and could be gone when the sync
// resumes.
QCoro::Task<LibrarySyncState> syncThrough(AppGraph* graph, LibrarySyncTarget target, bool requireFresh)
{
    co_return co_await graph->librarySync().controller().syncTarget(target, requireFresh);
}

// Drops the returned state only; an exception from the sync still reaches whoever awaits the task.
QCoro::Task<void> syncIgnoringResult(AppGraph* graph, LibrarySyncTarget target, bool requireFresh)
{
    co_await graph->librarySync().controller().syncTarget(target, requireFresh);
}

} // namespace

PlaylistSearchCells::PlaylistSearchCells(AppGraph& graph)
    : graph_(graph)
    , context_(std::make_unique<QObject>())
{
    AppGraph* g = &graph;
    PlaylistCells::Inputs cells{
        .database = &graph.database(),
        .syncTarget = [g](LibrarySyncTarget target, bool fresh) { return syncThrough(g, target, fresh); },
        .createOnServerSetting = [g]() -> std::optional<bool> {
            // Without a settings model the answer is nullopt, which stays distinct from a stored
            // false.
            if (!g->appSettings().hasModel()) {
                return std::nullopt;
            }
            return g->appSettings().model().playlistCreateOnServer();
        },
    };
    cells_ = std::make_unique<PlaylistCells>(std::move(cells));

    PlaylistCells* playlistCells = cells_.get();
    PlaylistActionsInputs actions{
        .database = &graph.database(),
        .api = [g] { return g->subsonicApi(); },
        .invalidatePlaylistSync = [playlistCells] { playlistCells->invalidatePlaylistSync(); },
        .syncTarget = [g](LibrarySyncTarget target, bool fresh) { return syncIgnoringResult(g, target, fresh); },
        .rememberMovedToServer = [playlistCells](QString device,
                                                 QString server) { playlistCells->rememberMovedToServer(device, server); },
    };
    actions_ = std::make_unique<PlaylistActions>(std::move(actions));

    // context_ is the receiver of these connections, so resetting it ends them before the objects
    // their handlers touch go away.
    QObject::connect(&graph.networkType(), &StateCell::changed, context_.get(), [this] { updateAvailability(); });
    QObject::connect(&graph.subsonicApiCell(), &StateCell::changed, context_.get(), [this] { updateAvailability(); });
    QObject::connect(&graph.serverReachability(), &ServerReachabilityController::stateChanged, context_.get(),
                     [this] { updateAvailability(); });
    QObject::connect(&graph.appSettings(), &StateCell::changed, context_.get(),
                     [playlistCells] { playlistCells->settingChanged(); });
    // The signals report later changes only, so the current state is pushed once here.
    updateAvailability();
}

PlaylistSearchCells::~PlaylistSearchCells()
{
    // Handlers stop first; then the actions go, whose callbacks hold a raw pointer to the cells;
    // the cells go last.
    context_.reset();
    actions_.reset();
    cells_.reset();
}

void PlaylistSearchCells::updateAvailability()
{
    // All three sources are read again whichever one changed, so the cells get one consistent set.
    cells_->setServerState(graph_.networkType().value(), graph_.subsonicApi() != nullptr,
                           graph_.serverReachability().state().status);
}

void PlaylistSearchCells::disposeFamilies()
{
    cells_->disposeFamilies();
}

std::unique_ptr<SearchPipeline> PlaylistSearchCells::makeSearchPipeline()
{
    // The closures below capture the graph and not this object, so a pipeline needs the graph
    // alive but may outlast PlaylistSearchCells.
    AppGraph* g = &graph_;
    // Genres count as shown while there is no settings model, the same default that
    // showGenresPageProvider has.
    auto showGenresPage = [g] { return !g->appSettings().hasModel() || g->appSettings().model().showGenresPage(); };
    // Only a diagnostics harness sets the flag; as shipped it stays false.
    auto forceRemoteFailure = [g] {
        return g->diagnostics().syncDiagnosticsOverrides().value().forceSearchRemoteFailure;
    };
    auto watchInputs = [g, showGenres = showGenresPage, forceFailure = forceRemoteFailure](
                           QObject* context, std::function<void()> changed) {
        // Each run reads these itself; a change only has to start a new run,
        // and an unrelated change of the same cell starts none.
        const auto onChange = [context, changed](StateCell& cell, auto read) {
            // Seeded with the current value, so a signal that leaves it as it was, say true to
            // true after another setting changed, starts no run. The copies of the slot share it
            // through the pointer.
            auto last = std::make_shared<decltype(read())>(read());
            QObject::connect(&cell, &StateCell::changed, context, [read, last, changed] {
                auto now = read();
                // The new value is stored before changed() runs, so a signal raised inside that
                // call is compared with it and not with the old one.
                if (now != *last) {
                    *last = std::move(now);
                    changed();
                }
            });
        };
        // By address: holding the old client would keep it alive.
        onChange(g->subsonicApiCell(), [g] { return static_cast<const void*>(g->subsonicApi().get()); });
        onChange(g->appSettings(), showGenres);
        onChange(g->diagnostics().syncDiagnosticsOverrides(), forceFailure);
    };
    SearchPipelineInputs in{
        .database = &graph_.database(),
        .api = [g] { return g->subsonicApi(); },
        .isOffline = [g] { return g->serverReachability().state().status == ServerReachabilityStatus::offline; },
        .showGenresPage = showGenresPage,
        .forceRemoteFailure = forceRemoteFailure,
        .catalogAllowed =
            [g] { return g->integrations().policy().value().allowsFeature(IntegrationFeature::deezerSearchRanking); },
        .catalog = &graph_.integrations().deezerCatalog(),
        .recordSpan = [g](const QString& name, const QMap<QString, qint64>& counts,
                          std::chrono::microseconds took) { g->integrations().callRecorder().record(name, counts, took); },
        .watchInputs = watchInputs,
    };
    return std::make_unique<SearchPipeline>(std::move(in));
}

} // namespace tarlo
