/*
 * Connects the sign-in form and the required library rebuild screen to the graph's services. Two
 * functions turn the graph into sets of closures and pointers, and the factory methods hand those
 * to a controller made for the calling screen, with the router as its way to other pages. Most
 * closures reach their service when called, so the graph has to outlive the controllers.
 */
#include "app/wiring/server_screens.h"

#include "app/root/login_screen_controller.h"
#include "app/root/required_library_rebuild_screen_controller.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_connection_service.h"
#include "features/server/data/session_lifecycle_service.h"
#include "providers/app_graph.h"
#include "providers/library_sync_cells.h"
#include "providers/session_gate_cells.h"
#include "routing/app_router.h"

#include <QQmlEngine>
#include <QUrl>

namespace tarlo {

LoginFlowServices loginFlowServicesOf(AppGraph& graph)
{
    // These closures hold a reference to the graph and nothing else; making the set asks no
    // service for anything yet.
    return {
        .retainedServer = [&graph] { return graph.serverConfigRepository().getRetainedServer(); },
        .matchRetainedServer =
            [&graph](ServerConfigModel model) {
                return graph.serverConfigRepository().matchRetainedServer(std::move(model));
            },
        .waitForSignOut = [&graph] { return graph.signOutService().waitForSignOut(); },
        // No one to ask: the local data stays. The screen puts its question here.
        .confirmReplaceLocalData = []() -> QCoro::Task<bool> { co_return false; },
        .signOutClearingServerData = [&graph]() -> QCoro::Task<void> {
            // The order matters: the reload reads what the finished sign-out has left behind.
            // Reversed, the state would still hold the server that is being signed out. If the
            // sign-out throws, the reload is skipped and the caller gets the error.
            co_await graph.signOutService().signOut(true);
            co_await graph.serverConfigState().reload();
        },
        .saveServer = [&graph](ServerConfigModel model) { return graph.serverConfigState().saveServer(std::move(model)); },
    };
}

RequiredLibraryRebuildScreenController::Sources requiredLibraryRebuildSourcesOf(AppGraph& graph,
                                                                         std::function<void(const QString&)> navigate)
{
    RequiredLibraryRebuildScreenController::Sources sources;
    sources.rebuild = [&graph](RequiredLibraryRebuildReason reason) { return graph.librarySync().rebuild(reason); };
    sources.sync = &graph.librarySync().controller();
    sources.transitions = &graph.sessionTransitions();
    sources.onboardingRequired = &graph.sessionGates().onboardingRequired();
    sources.navigate = std::move(navigate);
    ServerConfigNotifier* servers = &graph.serverConfigState();
    // Evaluated at each call, so it follows a changed configuration. It yields the bare host,
    // without scheme, port or path; no configuration, or an address in which no host can be
    // recognised, gives an empty string.
    sources.serverHost = [servers] {
        const auto& model = servers->model();
        return model ? QUrl(model->url).host() : QString();
    };
    return sources;
}

ServerScreens::ServerScreens(AppGraph& graph, Host host, QObject* parent) : QObject(parent)
    , graph_(graph), host_(std::move(host)) {}

LoginScreenController* ServerScreens::createLoginScreen(QObject* screen)
{
    AppRouter* router = &host_.router;
    // One connection test per form: the controller takes over the unique pointer, and the next
    // form asks the host for another.
    std::unique_ptr<ServerConnectionService> connection = host_.connectionService();
    auto* controller = new LoginScreenController(
        loginFlowServicesOf(graph_), [router](const QString& location) { router->go(location); },
        std::move(connection), screen);
    // A form that is already open looks for a retained server again whenever the configuration
    // changes; the connection ends with the controller.
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, controller,
                     &LoginScreenController::lookForRetainedServer);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

RequiredLibraryRebuildScreenController* ServerScreens::createRequiredLibraryRebuildScreen(QObject* screen,
                                                                                        const QString& location)
{
    // Parsed before anything is made, so a location that does not fit leaves no controller behind
    // and the host is not told of one.
    const std::optional<RequiredLibraryRebuildScreenArguments> arguments =
        requiredLibraryRebuildScreenArgumentsOf(location);
    if (!arguments) {
        return nullptr;
    }
    AppRouter* router = &host_.router;
    auto* controller = new RequiredLibraryRebuildScreenController(
        *arguments,
        requiredLibraryRebuildSourcesOf(graph_, [router](const QString& target) { router->go(target); }),
        screen);
    // The parent screen deletes the controller; the QML engine must not.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // Reported for a controller that really exists, and after its ownership is settled, since the
    // host may keep hold of it.
    host_.rebuildShown(controller);
    return controller;
}

} // namespace tarlo
