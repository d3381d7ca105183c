#pragma once

// The integrations view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/integrations/presentation/integrations_settings_screen_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct IntegrationsSettingsScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::IntegrationsSettingsScreenModel)
    QML_NAMED_ELEMENT(IntegrationsSettingsScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
