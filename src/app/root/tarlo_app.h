#pragma once

#include "app/root/tarlo_app_state.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <memory>

#include <qcoro/qcorotask.h>

class QQmlApplicationEngine;
class QQuickWindow;

namespace tarlo {

class AppGraph;
class DatabaseRepairController;
class RepairServiceHold;
class TarloWindow;

// Creates the root view inside the window over the given state: the Basic
// control set styled by the theme, the Inter font, the "Tarlo" types; the
// window takes the theme (its colour, palette and the theme of popups).
// None when the root view did not load. The item belongs to the window.
QQuickItem* startUi(QQmlEngine& engine, QQuickWindow& window, TarloAppState& state);

// An engine that has begun compiling the root view on its loader thread, for
// a TarloUi made later; startUi then finds the compiled view.
std::unique_ptr<QQmlEngine> precompileRootView();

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
    std::unique_ptr<RepairServiceHold> hold_;
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickItem> root_;
};

// The earlier entry: a window of its own (with its controller, owned by the
// engine), shown and filled over the state. False when the root view did not load.
bool loadTarloApp(QQmlApplicationEngine& engine, TarloAppState& state);

} // namespace tarlo
