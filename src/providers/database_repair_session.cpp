/*
 * Forwards the repair's sign-out and configuration reload to the graph's services, and restarts
 * the audio bootstrap if it has made an attempt before.
 */
#include "providers/database_repair_session.h"

#include "common/detached_task.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"
#include "features/player/data/audio_bootstrap.h"

namespace tarlo {

GraphDatabaseRepairSession::GraphDatabaseRepairSession(AppGraph& graph, AudioBootstrapController* bootstrap)
    : graph_(graph)
    , bootstrap_(bootstrap ? bootstrap : &graph.audioBootstrap())
{
}

QCoro::Task<void> GraphDatabaseRepairSession::signOut(bool clearServerScopedData)
{
    co_await graph_.signOutService().signOut(clearServerScopedData);
}

QCoro::Task<void> GraphDatabaseRepairSession::reloadServerConfig()
{
    co_await graph_.serverConfigState().reload();
}

void GraphDatabaseRepairSession::restartAudioBootstrapIfCreated()
{
    // The bootstrap is held by a QPointer, so one destroyed in the meantime reads as null here and
    // there is nothing to restart.
    if (!bootstrap_ || bootstrap_->attemptCounter() == 0) {
        return;
    }
    launchDetached(bootstrap_->restart(), QStringLiteral("audio bootstrap restart after repair"));
}

} // namespace tarlo
