import QtQuick
import Tarlo 1.0

// A circle in the disc colour with one icon (by name) centred on it;
// decoration only, so assistive technology skips it.
Rectangle {
    id: disc
    property string icon: ""
    property real diameter: 40
    property real iconSize: 20
    property color discColor: Theme.colors.controlFill
    property color iconColor: Theme.colors.onControlFill

    width: diameter
    height: diameter
    radius: diameter / 2
    color: discColor
    Accessible.ignored: true

    ShellIcon {
        objectName: disc.objectName.length > 0 ? disc.objectName + "Glyph" : ""
        anchors.centerIn: parent
        name: disc.icon
        size: disc.iconSize
        color: disc.iconColor
    }
}
