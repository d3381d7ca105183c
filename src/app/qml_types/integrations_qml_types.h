#pragma once

// The integrations view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct IntegrationMixOptionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationMixOption)
    QML_VALUE_TYPE(integrationMixOption)
};

struct IntegrationFeatureRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationFeatureRow)
    QML_VALUE_TYPE(integrationFeatureRow)
};

struct IntegrationServiceSectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationServiceSection)
    QML_VALUE_TYPE(integrationServiceSection)
};

struct IntegrationServiceGroupQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationServiceGroup)
    QML_VALUE_TYPE(integrationServiceGroup)
};

struct IntegrationUpdateSourceOptionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationUpdateSourceOption)
    QML_VALUE_TYPE(integrationUpdateSourceOption)
};

struct IntegrationsSettingsScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationsSettingsScreenModel)
    QML_NAMED_ELEMENT(IntegrationsSettingsScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
