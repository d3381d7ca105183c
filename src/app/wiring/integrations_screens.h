#pragma once

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include <QObject>

namespace tarlo {

class AppGraph;

// The integrations page's dependencies over the graph, which must outlive
// the page's model.
IntegrationsSettingsScreenModel::Deps integrationsSettingsDepsOf(AppGraph& graph);

// The integrations feature's screens as the root view asks for them; each
// is owned by the item it is made for.
class IntegrationsScreens {
public:
    explicit IntegrationsScreens(AppGraph& graph);

    IntegrationsSettingsScreenModel* createIntegrationsScreen(QObject* screen);

private:
    AppGraph& graph_;
};

} // namespace tarlo
