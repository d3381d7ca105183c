#pragma once

#include "database/database_repair_controller.h"

#include <QPointer>

namespace tarlo {

class AppGraph;
class AudioBootstrapController;

// The repair's hold on the running session: the graph's sign-out, its server
// configuration, and the audio bootstrap the window shows.
class GraphDatabaseRepairSession : public DatabaseRepairSession {
public:
    // `bootstrap`: the one the overlay follows; the graph's own when none.
    explicit GraphDatabaseRepairSession(AppGraph& graph, AudioBootstrapController* bootstrap = nullptr);

    QCoro::Task<void> signOut(bool clearServerScopedData) override;
    QCoro::Task<void> reloadServerConfig() override;
    // A bootstrap that never made an attempt is left alone: it starts fresh
    // on the new database when first asked.
    void restartAudioBootstrapIfCreated() override;

private:
    AppGraph& graph_;
    QPointer<AudioBootstrapController> bootstrap_;
};

} // namespace tarlo
