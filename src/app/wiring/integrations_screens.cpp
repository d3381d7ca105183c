/*
 * Builds the integrations settings page's model from the app graph. The create method collects the
 * dependencies, parents the model to the screen that asked, and returns it to QML.
 */
#include "app/wiring/integrations_screens.h"

#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/presentation/listenbrainz_connection_status.h"
#include "providers/app_graph.h"
#include "providers/app_settings_cell.h"
#include "providers/integration_cells.h"

#include <QQmlEngine>

namespace tarlo {

IntegrationsSettingsScreenModel::Deps integrationsSettingsDepsOf(AppGraph& graph)
{
    // The pointer is copied into the lambda below, which runs after this function has returned;
    // the cell belongs to the graph.
    AppSettingsCell* settings = &graph.appSettings();
    return IntegrationsSettingsScreenModel::Deps{
        .appSettings = *settings,
        .settings = graph.settingsRepository(),
        .integrations = graph.integrations(),
        .listenBrainzToken = graph.integrations().externalScrobbleCredentials(),
        .updates = graph.updates(),
        .listenBrainzConnection = [settings] {
            // One copy serves both fields, so the row's visibility and subtitle come from the same
            // settings state.
            const AppSettingsModel model = settings->model();
            return ListenBrainzConnectionRow{.shown = listenBrainzConnectionShown(model),
                                             .subtitle = listenBrainzConnectionSubtitle(model)};
        },
    };
}

IntegrationsScreens::IntegrationsScreens(AppGraph& graph, QObject* parent)
    : QObject(parent)
    , graph_(graph)
{
}

IntegrationsSettingsScreenModel* IntegrationsScreens::createIntegrationsScreen(QObject* screen)
{
    auto* model = new IntegrationsSettingsScreenModel(integrationsSettingsDepsOf(graph_), {}, screen);
    // Keeps the JavaScript garbage collector from deleting a model its parent screen owns.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
