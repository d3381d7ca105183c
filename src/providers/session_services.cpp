/*
 * Starts the graph's annotation dispatcher, then creates the session's own dispatchers from
 * services the graph owns, and takes them down in reverse order on destruction. The graph and the
 * cells taken from it are used by reference, so the graph has to outlive this object.
 */
#include "providers/session_services.h"

#include "features/player/data/listenbrainz_feedback_service.h"
#include "features/player/data/scrobble_dispatch_controller.h"
#include "features/player/data/scrobble_service.h"
#include "providers/app_graph.h"
#include "providers/artist_catalogue_cells.h"
#include "providers/download_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"

namespace tarlo {

SessionServices::SessionServices(AppGraph& graph)
{
    // What the dispatchers below read comes first; the graph has started
    // its own services.
    LibrarySyncCells& sync = graph.librarySync();
    DownloadCells& downloads = graph.downloads();
    sync.startAnnotationDispatcher();
    IntegrationCells& integrations = graph.integrations();
    // Its sync bridge rematches top tracks while the session runs.
    graph.artistCatalogue();

    autoDownloadStarred_ = downloads.autoDownloadStarredDispatch();
    scrobbleDispatch_ = ScrobbleDispatchController::create(ScrobbleDispatchController::Deps{
        .scrobbles = integrations.scrobbleService(),
        .reachability = graph.serverReachability(),
        .servers = graph.serverConfigState(),
    });
    // The graph gets a reference only; the unique_ptr member stays the owner, and its reset in the
    // destructor ends the controller.
    graph.adoptMember(*scrobbleDispatch_);
    feedbackDispatch_ = ListenBrainzFeedbackDispatchController::create(ListenBrainzFeedbackDispatchController::Deps{
        .feedback = integrations.listenBrainzFeedbackService(),
        .reachability = graph.serverReachability(),
    });
    graph.adoptMember(*feedbackDispatch_);
}

SessionServices::~SessionServices()
{
    feedbackDispatch_.reset();
    scrobbleDispatch_.reset();
    // This pointer is shared: the reset gives up the session's hold, and the cell lives on while
    // another holder keeps it.
    autoDownloadStarred_.reset();
}

} // namespace tarlo
