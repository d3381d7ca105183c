#pragma once

// The sign-in view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/server/domain/server_address_role.h"
#include "features/server/presentation/login_view_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct LoginViewModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::LoginViewModel)
    QML_NAMED_ELEMENT(LoginViewModel)
    QML_UNCREATABLE("Made by the root")
};

struct SecondAddressRoleChooserQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SecondAddressRoleChooser)
    QML_NAMED_ELEMENT(SecondAddressRoleChooserModel)
    QML_UNCREATABLE("Made by a form")
};

struct SecondAddressRoleChoiceQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::SecondAddressRoleChoice)
    QML_VALUE_TYPE(secondAddressRoleChoice)
};

namespace SecondAddressRolesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::second_address_role_enums)
QML_NAMED_ELEMENT(SecondAddressRoles)
} // namespace SecondAddressRolesQmlType

} // namespace tarlo
