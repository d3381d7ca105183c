#pragma once

#include "app/wiring/screens_singleton.h"

#include "app/root/login_screen_controller.h"
#include "app/root/required_library_rebuild_screen_controller.h"
#include "common/required_hook.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

namespace tarlo {

class AppGraph;
class AppRouter;
class ServerConnectionService;

// The sign-in form over the graph: its connection test, retained server,
// sign-out and save. The graph must outlive the form.
LoginFlowServices loginFlowServicesOf(AppGraph& graph);
// The rebuild screen's sources over the graph; `navigate` takes the
// locations the screen asks for.
RequiredLibraryRebuildScreenController::Sources requiredLibraryRebuildSourcesOf(
    AppGraph& graph, std::function<void(const QString&)> navigate);

// The sign-in and the required library rebuild as the app state makes them
// for QML; each controller is owned by its screen.
class ServerScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // What the factories reach of the app state; each must outlive the screens.
    struct Host {
        AppRouter& router;
        // The sign-in screen's connection test.
        RequiredHook<std::unique_ptr<ServerConnectionService>()> connectionService;
        // The rebuild screen just made: a step back may not leave it.
        RequiredHook<void(RequiredLibraryRebuildScreenController* screen)> rebuildShown;
    };

    ServerScreens(AppGraph& graph, Host host, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static ServerScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<ServerScreens>(engine); }

    Q_INVOKABLE tarlo::LoginScreenController* createLoginScreen(QObject* screen);
    // None when the location names no rebuild.
    Q_INVOKABLE tarlo::RequiredLibraryRebuildScreenController* createRequiredLibraryRebuildScreen(QObject* screen, const QString& location);

private:
    AppGraph& graph_;
    Host host_;
};

} // namespace tarlo
