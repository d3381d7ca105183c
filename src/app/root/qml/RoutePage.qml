import QtQuick
import Tarlo 1.0

// One routed page. The screens arrive with their own issues; until then a
// page names its screen. The error page is the not-found screen, "/login"
// the sign-in screen, "/initial-sync" and "/library-rebuild" the rebuild
// screen. The sign-in screen loads by itself and the others through
// RouteScreens, so that a start that ends at the sign-in screen compiles
// none of the other screens.
Rectangle {
    id: page
    objectName: route + "Page"
    property string route: ""
    property string pageKey: ""
    property string identityKey: ""
    // A Routes.PageKind.
    property int pageKind: Routes.PageKind.plain
    property string location: ""
    property var params: ({})
    signal goHome()

    color: Theme.colors.pageBackground
    // What the page held is freed as it goes; the allocator keeps it unless asked.
    Component.onDestruction: FreedMemory.release()

    Loader {
        anchors.fill: parent
        readonly property string screenFile: page.route === "login" ? "LoginScreen.qml" : "RouteScreens.qml"
        property string shownFile: ""
        function show() {
            if (shownFile === screenFile)
                return
            shownFile = screenFile
            if (screenFile === "LoginScreen.qml")
                setSource(screenFile)
            else
                setSource(screenFile, { page: page })
        }
        onScreenFileChanged: show()
        Component.onCompleted: show()
    }
}
