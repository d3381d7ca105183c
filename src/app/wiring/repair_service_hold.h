#pragma once

#include "common/serial_lane.h"
#include "common/tracked_tasks.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace tarlo {

class AppGraph;
class AudioBootstrapController;
class DatabaseRepairController;
class TarloAppState;

// While the repair screen shows a damaged database, playback start-up and
// the downloads are stopped, so that neither keeps retrying against the
// damaged file; a repair under way drives them itself. Once the database is
// usable again both start afresh on it.
class RepairServiceHold : public QObject {
    Q_OBJECT

public:
    // `bootstrap`: the one the window follows (the repair restarts it too).
    RepairServiceHold(AppGraph& graph, AudioBootstrapController* bootstrap, TarloAppState& state,
                      DatabaseRepairController& repair, QObject* parent = nullptr);
    ~RepairServiceHold() override;

    bool holding() const { return held_; }
    // Ends when the stops and starts asked for so far have ended.
    QCoro::Task<void> settle();

private:
    void update();

    AppGraph& graph_;
    QPointer<AudioBootstrapController> bootstrap_;
    TarloAppState& state_;
    DatabaseRepairController& repair_;
    SerialLane lane_;
    TrackedTasks work_;
    bool held_ = false;
};

} // namespace tarlo
