#include "app/wiring/tarlo_ui.h"

#include "app/root/tarlo_window.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/app_state_wiring.h"
#include "app/wiring/repair_service_hold.h"
#include "database/database_repair_controller.h"
#include "providers/app_graph.h"
#include "providers/database_repair_session.h"
#include "routing/desktop_window_controller.h"

#include <QCoreApplication>
#include <QEvent>

namespace tarlo {

TarloUi::TarloUi(AppGraph& graph, TarloWindow& window, TarloAppState::Inputs inputs,
                 std::unique_ptr<QQmlEngine> engine)
    : graph_(graph)
    , window_(window)
{
    repair_ = std::make_unique<DatabaseRepairController>(
        graph.database(), std::make_shared<GraphDatabaseRepairSession>(graph, inputs.bootstrap));
    inputs.window = window.controller();
    inputs.repair = repair_.get();
    AudioBootstrapController* bootstrap = inputs.bootstrap;
    state_ = std::make_unique<TarloAppState>(tarloAppStateDepsOf(graph), std::move(inputs));
    screens_ = std::make_unique<AppScreens>(graph, *state_);
    hold_ = std::make_unique<RepairServiceHold>(graph, bootstrap, *state_, *repair_);
    engine_ = engine ? std::move(engine) : std::make_unique<QQmlEngine>();
}

TarloUi::~TarloUi()
{
    // The view goes before the engine that made it and the state it reads,
    // and so do its items already handed to deleteLater (popped pages,
    // pooled delegates): an image item that outlives its engine frees its
    // picture into the engine's gone loader.
    delete root_.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    engine_.reset();
    hold_.reset();
    screens_.reset();
    state_.reset();
    repair_.reset();
}

QCoro::Task<void> TarloUi::settle()
{
    co_await hold_->settle();
}

bool TarloUi::start()
{
    showRootWindow(window_, *state_);
    root_ = startUi(*engine_, window_.window(), *state_, *screens_);
    if (!root_) {
        window_.window().close();
        return false;
    }
    return true;
}

} // namespace tarlo
