import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The router's content wrapped in the application-wide layers: the pointer
// listener (focus off, history steps on the mouse's side buttons), the
// density scope and the bootstrap overlay.
Item {
    id: routed
    objectName: "routedApplication"
    Accessible.name: appState.presentationLabel
    Theme.density: appState.density
    Theme.keepTitleVersionVisible: appState.keepTitleVersionVisible

    readonly property var router: appState.router

    // Names the window's presentation to assistive technology; a change
    // relabels it without rebuilding what it holds.
    Item {
        id: presentationHost
        objectName: "desktopPresentationHost"
        anchors.fill: parent
        Accessible.role: Accessible.Pane
        Accessible.name: appState.presentationLabel
        Loader {
            id: content
            anchors.fill: parent
            // Nothing under the splash until the session has chosen a route.
            sourceComponent: !appState.routeContentMounted ? null
                           : router.inShell ? routed.readyComponent("shell", "AppShell.qml")
                           : routed.readyComponent("outside", "OutsideShellPage.qml")
        }
    }

    // The shell's types load when it first shows, not with the splash: a
    // start that ends at the sign-in screen never loads them. The pages
    // outside the shell load the same way. Both compile on the engine's
    // loader thread, so the splash keeps drawing meanwhile. The loader is
    // only handed a component that has finished loading: one still loading
    // when the route moves on would otherwise make the loader build the
    // next one before it is ready.
    readonly property var made: ({})
    property int componentsLoaded: 0
    function readyComponent(key, url) {
        componentsLoaded // read, so that the choice is made again when one is ready
        let component = made[key]
        if (!component) {
            component = Qt.createComponent(url, Component.Asynchronous)
            made[key] = component
            if (component.status === Component.Loading)
                component.statusChanged.connect(function() { routed.componentsLoaded += 1 })
        }
        return component.status === Component.Loading ? null : component
    }

    // A history step takes the focus from the focused control first.
    Connections {
        target: appState
        function onHistoryStepStarting() { routed.forceActiveFocus() }
    }

    // Sees every press and lets it through to the views below.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        propagateComposedEvents: true
        onPressed: function(mouse) {
            routed.forceActiveFocus()
            appState.pointerPressed(mouse.buttons)
            mouse.accepted = false
        }
    }

    AppBootstrapOverlay {
        anchors.fill: parent
        overlay: appState.overlay
    }
}
