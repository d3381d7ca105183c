#pragma once

// The onboarding view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/onboarding/presentation/onboarding_screen.h"

#include <QtQml/qqml.h>

namespace tarlo {

struct OnboardingIntegrationRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingIntegrationRow)
    QML_VALUE_TYPE(onboardingIntegrationRow)
};

struct OnboardingLayoutQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingLayout)
    QML_VALUE_TYPE(onboardingLayout)
};

struct OnboardingChoiceQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingChoice)
    QML_VALUE_TYPE(onboardingChoice)
};

struct OnboardingListeningQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingListening)
    QML_VALUE_TYPE(onboardingListening)
};

struct OnboardingLookQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingLook)
    QML_VALUE_TYPE(onboardingLook)
};

struct OnboardingScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::OnboardingScreenModel)
    QML_NAMED_ELEMENT(OnboardingScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
