#include "app/wiring/repair_service_hold.h"

#include "app/root/tarlo_app_state.h"
#include "common/app_logger.h"
#include "database/database_repair_controller.h"
#include "features/downloads/data/download_service.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/download_cells.h"

namespace tarlo {

RepairServiceHold::RepairServiceHold(AppGraph& graph, AudioBootstrapController* bootstrap, TarloAppState& state,
                                     DatabaseRepairController& repair, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , bootstrap_(bootstrap ? bootstrap : &graph.audioBootstrap())
    , state_(state)
    , repair_(repair)
{
    connect(&state_, &TarloAppState::repairModeChanged, this, &RepairServiceHold::update);
    connect(&repair_, &DatabaseRepairController::statusChanged, this, &RepairServiceHold::update);
    update();
}

RepairServiceHold::~RepairServiceHold() = default;

void RepairServiceHold::update()
{
    // A repair under way signs out and restarts the services itself; what
    // it leaves running while the damage stays (a failed repair) is held again.
    const bool repairing = repair_.status() == DatabaseRepairStatus::repairing;
    if (state_.repairMode() && !repairing) {
        held_ = true;
        AppGraph* graph = &graph_;
        QPointer<AudioBootstrapController> bootstrap = bootstrap_;
        auto hold = [graph, bootstrap]() -> QCoro::Task<void> {
            AppLogger::info(QStringLiteral("Playback start-up and downloads held while the database is damaged."));
            if (bootstrap) {
                co_await bootstrap->stopPlaybackInitialization();
            }
            // A start still under way would undo the stop: it ends first.
            DownloadCells& downloads = graph->downloads();
            co_await downloads.ready();
            co_await downloads.downloadService().stopAndWait();
        };
        work_.start(lane_.run(std::move(hold)), QStringLiteral("Service hold for the database repair"));
    } else if (!state_.repairMode() && held_) {
        held_ = false;
        AppGraph* graph = &graph_;
        QPointer<AudioBootstrapController> bootstrap = bootstrap_;
        auto release = [graph, bootstrap]() -> QCoro::Task<void> {
            AppLogger::info(QStringLiteral("Playback start-up and downloads resumed on the usable database."));
            // Whatever ran during the repair met the damaged file: both start
            // afresh on the new one.
            DownloadCells& downloads = graph->downloads();
            co_await downloads.ready();
            co_await downloads.downloadService().stopAndWait();
            downloads.restartAfterSignOut();
            if (bootstrap) {
                bootstrap->ensureStarted();
            }
        };
        work_.start(lane_.run(std::move(release)), QStringLiteral("Service release after the database repair"));
    }
}

QCoro::Task<void> RepairServiceHold::settle()
{
    try {
        co_await work_.waitForAll();
    } catch (...) {
        // Logged when the step failed.
    }
}

} // namespace tarlo
