import QtQuick
import Tarlo 1.0

// The held rail's label, large over the list; it takes no pointer input.
Item {
    id: overlay
    property string text: ""
    Rectangle {
        objectName: overlay.objectName.length > 0 ? overlay.objectName + "Box" : ""
        anchors.centerIn: parent
        width: label.implicitWidth + 36
        height: label.implicitHeight + 24
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: Qt.rgba(Theme.colors.surfaceContainerHigh.r, Theme.colors.surfaceContainerHigh.g,
                       Theme.colors.surfaceContainerHigh.b, 0.92)
        Text {
            id: label
            objectName: overlay.objectName.length > 0 ? overlay.objectName + "Text" : ""
            anchors.centerIn: parent
            text: overlay.text
            textFormat: Text.PlainText
            font: Theme.text.headlineMedium
            color: Theme.colors.onSurface
        }
    }
}
