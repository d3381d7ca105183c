/*
 * Makes the onboarding model for a QML item, passing on the app state's exits but wrapping the
 * cover decode so that no new one starts once the item is gone. The item is the model's parent,
 * and explicit C++ ownership keeps the QML engine from collecting it.
 */
#include "app/wiring/onboarding_screens.h"

#include <QPointer>
#include <QQmlEngine>

namespace tarlo {

OnboardingScreens::OnboardingScreens(AppGraph& graph, OnboardingScreenHooks exits, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , exits_(std::move(exits))
{
}

OnboardingScreenModel* OnboardingScreens::createOnboardingScreen(QObject* screen, const QString& location)
{
    QPointer<QObject> mounted(screen);
    std::function<QCoro::Task<bool>(QString, int)> precache = exits_.precacheCover.function();
    OnboardingScreenHooks hooks{
        .go = exits_.go,
        .popOrGo = exits_.popOrGo,
        .currentLocation = exits_.currentLocation,
        .precacheCover = [precache, mounted](QString coverArtId, int size) -> QCoro::Task<bool> {
            // Only while the screen that started it is still there.
            if (!mounted) {
                // A false result makes the warm-up note the cover as not decoded and carry on.
                return []() -> QCoro::Task<bool> { co_return false; }();
            }
            return precache(std::move(coverArtId), size);
        },
    };
    auto* model = makeOnboardingScreen(graph_, onboardingRouteArgumentsOf(location), std::move(hooks), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
