import QtQuick
import Tarlo 1.0

// The routed page outside the shell (sign-in, onboarding, the rebuild
// screens). Loaded by its address, so that the splash's first frame does not
// wait for every screen type the page can show.
RoutePage {
    route: AppState.router.topRoute
    location: AppState.router.location
    onGoHome: AppState.router.go("/")
}
