import QtQuick
import Tarlo 1.0

// One grey block of a loading outline.
Rectangle {
    property real blockHeight: 12
    property real blockWidth: -1
    property real borderRadius: 4
    implicitHeight: blockHeight
    implicitWidth: blockWidth >= 0 ? blockWidth : (parent ? parent.width : 0)
    height: blockHeight
    radius: borderRadius
    color: Theme.colors.surfaceContainerHighest
}
