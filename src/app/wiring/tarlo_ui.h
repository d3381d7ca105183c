#pragma once

#include "app/root/tarlo_app.h"
#include "app/root/tarlo_app_state.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include <qcoro/qcorotask.h>

namespace tarlo {

class AppGraph;
class AppScreens;
class DatabaseRepairController;
class RepairServiceHold;
class TarloWindow;

// The visible application over a made graph: the database repair on the
// graph's services, the root view's state, the hold on playback start-up
// and downloads while the database is damaged, the window shown by its
// controller, then the root view in it. main and the in-process start-up
// tests go through this one path.
class TarloUi {
public:
    // `inputs.window` and `inputs.repair` are filled in here.
    TarloUi(AppGraph& graph, TarloWindow& window, TarloAppState::Inputs inputs,
            std::unique_ptr<QQmlEngine> engine = {});
    ~TarloUi();

    // False when the root view did not load (the window is then closed).
    bool start();

    TarloAppState& state() { return *state_; }
    // What the screens ask for their view-models.
    AppScreens& screens() { return *screens_; }
    DatabaseRepairController& repair() { return *repair_; }
    RepairServiceHold& serviceHold() { return *hold_; }
    // Ends when the services' stops and starts asked for so far have ended;
    // awaited before the graph goes.
    QCoro::Task<void> settle();
    QQmlEngine& engine() { return *engine_; }
    QQuickItem* root() const { return root_; }

private:
    AppGraph& graph_;
    TarloWindow& window_;
    std::unique_ptr<DatabaseRepairController> repair_;
    std::unique_ptr<TarloAppState> state_;
    std::unique_ptr<AppScreens> screens_;
    std::unique_ptr<RepairServiceHold> hold_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickItem> root_;
};

} // namespace tarlo
