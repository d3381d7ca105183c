import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The router's error page: an app bar and the empty state with the way home.
Rectangle {
    id: screen
    objectName: "routeNotFoundScreen"
    signal goHome()
    color: Theme.colors.pageBackground

    Label {
        id: bar
        objectName: "routeNotFoundBarTitle"
        textFormat: Text.PlainText
        anchors { left: parent.left; top: parent.top; margins: 16 }
        text: "Page Not Found"
        color: Theme.colors.onSurface
        font.pixelSize: 22
    }

    EmptyState {
        objectName: "routeNotFoundEmpty"
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        icon: "explore_off"
        title: "Page Not Found"
        message: "This page is no longer available."
        action: Component {
            TarloButton {
                objectName: "goHomeButton"
                text: "Go to Home"
                onClicked: screen.goHome()
            }
        }
    }
}
