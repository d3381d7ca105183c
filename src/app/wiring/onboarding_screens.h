#pragma once

#include "app/wiring/screens_singleton.h"

#include "app/wiring/onboarding_screen_factory.h"

#include <QObject>
#include <QString>

namespace tarlo {

class AppGraph;

// The onboarding feature's screens as the root view asks for them; each is
// owned by the item it is made for. The exits are the app state's.
class OnboardingScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    OnboardingScreens(AppGraph& graph, OnboardingScreenHooks exits, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static OnboardingScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<OnboardingScreens>(engine); }

    Q_INVOKABLE tarlo::OnboardingScreenModel* createOnboardingScreen(QObject* screen, const QString& location);

private:
    AppGraph& graph_;
    OnboardingScreenHooks exits_;
};

} // namespace tarlo
