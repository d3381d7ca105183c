import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The router's content wrapped in the application-wide layers: the pointer
// listener (focus off, history steps on the mouse's side buttons), the
// density scope and the bootstrap overlay.
Item {
    id: routed
    objectName: "routedApplication"
    Theme.density: AppState.density
    Theme.keepTitleVersionVisible: AppState.keepTitleVersionVisible

    readonly property var router: AppState.router

    // The one container that names the window's presentation to assistive
    // technology; a change relabels it without rebuilding what it holds.
    Item {
        id: presentationHost
        objectName: "desktopPresentationHost"
        anchors.fill: parent
        Accessible.role: Accessible.Pane
        Accessible.name: AppState.presentationLabel
        Loader {
            id: content
            anchors.fill: parent
            // Nothing under the splash until the session has chosen a route.
            sourceComponent: !AppState.routeContentMounted ? null
                           : router.inShell ? routed.shellComponent() : routed.outsideComponent()
        }
    }

    // The shell's types load when it first shows, not with the splash: a
    // start that ends at the sign-in screen never loads them. The pages
    // outside the shell load the same way, so that the splash's first frame
    // does not wait for every screen type they can show.
    readonly property var made: ({})
    function shellComponent() {
        if (!made.shell)
            made.shell = Qt.createComponent("AppShell.qml")
        return made.shell
    }
    function outsideComponent() {
        if (!made.outside)
            made.outside = Qt.createComponent("OutsideShellPage.qml")
        return made.outside
    }

    // A history step takes the focus from the focused control first.
    Connections {
        target: AppState
        function onHistoryStepStarting() { routed.forceActiveFocus() }
    }

    // Every press of the window, popups' too, first takes the keyboard focus
    // from the focused control, then the mouse's back and forward buttons
    // step the history (a question open answers no). The press itself goes
    // on to what lies under it; the splash, while shown, keeps its own.
    PointerFocusRelease {
        item: routed
        onPressed: function(buttons) {
            if (!AppState.overlay.shown)
                AppState.pointerPressed(buttons)
        }
    }

    AppBootstrapOverlay {
        anchors.fill: parent
        overlay: AppState.overlay
    }
}
