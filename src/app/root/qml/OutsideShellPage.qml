import QtQuick
import Tarlo 1.0

// The routed page outside the shell (sign-in, onboarding, the rebuild
// screens). Loaded by its address, so that the splash's first frame does not
// wait for every screen type the page can show.
RoutePage {
    id: outside
    route: AppState.router.topRoute
    pageKind: AppState.router.topPageKind
    location: AppState.router.location
    onGoHome: AppState.router.go("/")

    // A fade page (onboarding) comes in with an ease-out fade; the others,
    // and every page under reduced motion, show at once.
    NumberAnimation {
        id: arrival
        target: outside
        property: "opacity"
        to: 1
        easing.type: Easing.OutCubic
    }
    function arrive() {
        arrival.stop()
        // The router's own kind: this page's binding may not have followed yet.
        const ms = AppState.router.topPageKind === Routes.PageKind.fade
                 ? AppState.router.transitionMs(Routes.PageKind.fade, false, Theme.reduceMotion) : 0
        if (ms <= 0) {
            outside.opacity = 1
            return
        }
        outside.opacity = 0
        arrival.duration = ms
        arrival.start()
    }
    onRouteChanged: arrive()
    Component.onCompleted: arrive()
}
