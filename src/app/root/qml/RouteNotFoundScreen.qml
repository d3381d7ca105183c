import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The router's error page.
Rectangle {
    id: screen
    objectName: "routeNotFoundScreen"
    signal goHome()
    color: Theme.colors.pageBackground

    Label {
        textFormat: Text.PlainText
        anchors { left: parent.left; top: parent.top; margins: 16 }
        text: "Page Not Found"
        color: Theme.colors.onSurface
        font.pixelSize: 22
    }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Page Not Found"
            color: Theme.colors.onSurface
            font.pixelSize: 20
            font.weight: Font.DemiBold
        }
        Label {
            textFormat: Text.PlainText
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This page is no longer available."
            color: Theme.colors.onSurfaceVariant
        }
        TarloButton {
            objectName: "goHomeButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Go to Home"
            onClicked: screen.goHome()
        }
    }
}
