#pragma once

// The sign-in view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/server/presentation/login_view_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct LoginViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LoginViewModel)
    QML_NAMED_ELEMENT(LoginViewModel)
    QML_UNCREATABLE("Made by the root")
};

} // namespace tarlo
