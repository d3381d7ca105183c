import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A pressable list row: an optional leading icon and its text in onSurface
// on no fill, a state layer for hover, press and focus, the
// secondaryContainer wash while highlighted.
ItemDelegate {
    id: control
    // Empty: no icon.
    property string iconName: ""
    property real iconSize: 20
    property real iconGap: 16
    property color iconColor: control.highlighted ? Theme.colors.onSecondaryContainer : Theme.colors.onSurfaceVariant
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    leftPadding: 16
    rightPadding: 16

    contentItem: Item {
        implicitWidth: label.x + label.implicitWidth
        implicitHeight: Math.max(label.implicitHeight, glyph.visible ? control.iconSize : 0)
        ShellIcon {
            id: glyph
            objectName: control.objectName.length > 0 ? control.objectName + "Icon" : ""
            visible: control.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: control.iconSize
            color: control.iconColor
            opacity: control.enabled ? 1 : 0.38
        }
        Text {
            id: label
            x: glyph.visible ? control.iconSize + control.iconGap : 0
            width: Math.max(0, parent.width - x)
            height: parent.height
            text: control.text
            font: control.font
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: control.highlighted ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
            opacity: control.enabled ? 1 : 0.38
        }
    }
    background: Rectangle {
        implicitHeight: 44
        color: control.highlighted ? Theme.colors.secondaryContainer : "transparent"
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.onSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus ? 0.08 : 0
        }
    }
}
