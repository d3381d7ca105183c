#include "app/wiring/integrations_screens.h"

#include "features/settings/data/external_scrobble_credentials.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"

#include <QQmlEngine>

namespace tarlo {

IntegrationsSettingsScreenModel::Deps integrationsSettingsDepsOf(AppGraph& graph)
{
    return IntegrationsSettingsScreenModel::Deps{
        .appSettings = graph.appSettings(),
        .settingsRepository = graph.settingsRepository(),
        .integrations = graph.integrations(),
        .listenBrainzToken = graph.integrations().externalScrobbleCredentials(),
        .updates = graph.updates(),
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
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
