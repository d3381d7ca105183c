#pragma once

#include "app/wiring/screens_singleton.h"

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include <QObject>

namespace tarlo {

class AppGraph;

// The integrations page's dependencies over the graph, which must outlive
// the page's model.
IntegrationsSettingsScreenModel::Deps integrationsSettingsDepsOf(AppGraph& graph);

// The integrations feature's screens as the root view asks for them; each
// is owned by the item it is made for.
class IntegrationsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit IntegrationsScreens(AppGraph& graph, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static IntegrationsScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<IntegrationsScreens>(engine); }

    Q_INVOKABLE tarlo::IntegrationsSettingsScreenModel* createIntegrationsScreen(QObject* screen);

private:
    AppGraph& graph_;
};

} // namespace tarlo
