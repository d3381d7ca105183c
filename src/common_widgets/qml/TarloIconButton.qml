import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The icon button: its glyph or short label in the variant ink on no fill,
// a round state layer for hover, press and focus; checked, it takes the
// control fill and its ink. `iconName` draws a shell icon in place of text.
ToolButton {
    id: control
    property string iconName: ""
    property real iconSize: 20
    // Filled tonal: the control fill and its ink at rest, as when checked.
    property bool filledTonal: false
    readonly property color ink: !control.enabled ? Theme.colors.onSurface
        : control.checked || control.filledTonal ? Theme.colors.onControlFill
        : control.highlighted ? Theme.colors.primary : Theme.colors.onSurfaceVariant

    implicitWidth: Math.max(40, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: 40
    padding: 8
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 16

    contentItem: Item {
        implicitWidth: glyph.visible ? glyph.width : label.implicitWidth
        implicitHeight: glyph.visible ? glyph.height : label.implicitHeight
        ShellIcon {
            id: glyph
            anchors.centerIn: parent
            visible: control.iconName.length > 0
            name: control.iconName
            size: control.iconSize
            color: control.ink
            opacity: control.enabled ? 1 : 0.38
        }
        Text {
            id: label
            anchors.centerIn: parent
            visible: !glyph.visible
            text: control.text
            font: control.font
            textFormat: Text.PlainText
            color: control.ink
            opacity: control.enabled ? 1 : 0.38
        }
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: Theme.data && !Theme.data.stadiumControls ? Theme.data.controlRadiusFor(height) : height / 2
        color: (control.checked || control.filledTonal) && control.enabled ? Theme.colors.controlFill : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.ink
            opacity: !control.enabled ? 0
                   : control.down || control.visualFocus ? 0.12
                   : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: control.visualFocus
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.primary
        }
    }
}
