#pragma once

#include "common/required_hook.h"
#include "features/onboarding/presentation/onboarding_screen.h"
#include "theme/tarlo_theme_cache.h"

#include <QString>

#include <functional>

#include <qcoro/qcorotask.h>

namespace tarlo {

class AppGraph;

// The key of the theme the onboarding previews for its pending settings.
ThemeCacheKey onboardingPreviewThemeKey(const AppSettingsModel& pending, bool platformDark);

// The arguments of "/onboarding": review and homeWarmup from the query.
struct OnboardingRouteArguments {
    bool review = false;
    bool homeWarmup = false;
};
OnboardingRouteArguments onboardingRouteArgumentsOf(const QString& location);

struct OnboardingScreenHooks {
    RequiredHook<void(const QString&)> go;
    RequiredHook<void(const QString&)> popOrGo;
    // Where the router is now: the flow leaves only while it still shows.
    RequiredHook<QString()> currentLocation;
    // Decodes a warmed cover into the views' memory.
    RequiredHook<QCoro::Task<bool>(QString coverArtId, int size)> precacheCover;
};

// The onboarding screen's model over the graph: fed from the settings
// stream, the gate, the setup highlights and the platform brightness, and
// leaving through the hooks.
OnboardingScreenModel* makeOnboardingScreen(AppGraph& graph, const OnboardingRouteArguments& arguments,
                                            OnboardingScreenHooks hooks, QObject* parent);

} // namespace tarlo
