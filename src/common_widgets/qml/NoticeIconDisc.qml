import QtQuick
import Tarlo 1.0

// A circle in the disc colour with one icon glyph centred on it; decoration
// only, so assistive technology skips it.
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

    Text {
        objectName: disc.objectName.length > 0 ? disc.objectName + "Glyph" : ""
        anchors.centerIn: parent
        text: disc.icon
        textFormat: Text.PlainText
        font.pixelSize: disc.iconSize
        font.bold: true
        color: disc.iconColor
        Accessible.ignored: true
    }
}
