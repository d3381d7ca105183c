import QtQuick
import Tarlo 1.0

// A muted square with a radio glyph at 40 % of its side.
Rectangle {
    id: placeholder
    objectName: "radioArtPlaceholder"
    property real side: 200
    width: side
    height: side
    color: Theme.colors.surfaceContainerHighest
    ShellIcon {
        anchors.centerIn: parent
        name: "radio"
        size: placeholder.side * 0.4
        color: Theme.colors.onSurfaceVariant
    }
}
