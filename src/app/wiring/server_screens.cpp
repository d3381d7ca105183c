#include "app/wiring/server_screens.h"

#include "app/root/login_screen_controller.h"
#include "app/root/required_library_rebuild_screen_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_connection_service.h"
#include "providers/app_graph.h"
#include "routing/app_router.h"

#include <QQmlEngine>

namespace tarlo {

ServerScreens::ServerScreens(AppGraph& graph, Host host) : graph_(graph), host_(std::move(host)) {}

LoginScreenController* ServerScreens::createLoginScreen(QObject* screen)
{
    AppRouter* router = &host_.router;
    std::unique_ptr<ServerConnectionService> connection = host_.connectionService();
    auto* controller = new LoginScreenController(
        LoginScreenController::servicesOf(graph_), [router](const QString& location) { router->go(location); },
        std::move(connection), screen);
    QObject::connect(&graph_.serverConfigState(), &ServerConfigNotifier::changed, controller,
                     &LoginScreenController::lookForRetainedServer);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

RequiredLibraryRebuildScreenController* ServerScreens::createRequiredLibraryRebuildScreen(QObject* screen,
                                                                                        const QString& location)
{
    const std::optional<RequiredLibraryRebuildScreenArguments> arguments =
        requiredLibraryRebuildScreenArgumentsOf(location);
    if (!arguments) {
        return nullptr;
    }
    AppRouter* router = &host_.router;
    auto* controller = new RequiredLibraryRebuildScreenController(
        *arguments,
        RequiredLibraryRebuildScreenController::sourcesOf(graph_,
                                                          [router](const QString& target) { router->go(target); }),
        screen);
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    return controller;
}

} // namespace tarlo
