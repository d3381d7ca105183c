#pragma once

#include "app/root/onboarding_screen_factory.h"

#include <QObject>
#include <QString>

namespace tarlo {

class AppGraph;

// The onboarding feature's screens as the root view asks for them; each is
// owned by the item it is made for. The exits are the app state's.
class OnboardingScreens {
public:
    OnboardingScreens(AppGraph& graph, OnboardingScreenHooks exits);

    OnboardingScreenModel* createOnboardingScreen(QObject* screen, const QString& location);

private:
    AppGraph& graph_;
    OnboardingScreenHooks exits_;
};

} // namespace tarlo
