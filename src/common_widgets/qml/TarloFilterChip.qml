import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A filter chip: selected, it is filled with the control fill and its ink
// and carries no edge; unselected, it is quiet, on no fill with an
// outlineVariant edge and the variant ink. `checked` (a checkable chip) and
// `selected` both select it; an optional leading icon.
Button {
    id: chip
    property bool selected: checked
    property string iconName: ""
    // A choice chip of a set: stadium-shaped whatever the corner style.
    property bool circular: false
    readonly property color ink: !chip.enabled ? Theme.colors.onSurface
        : chip.selected ? Theme.colors.onControlFill
        : Theme.data.whiteControls ? Theme.colors.onSurface : Theme.colors.onSurfaceVariant

    implicitHeight: 32
    leftPadding: iconName.length > 0 ? 8 : 16
    rightPadding: 16
    // White controls set the label semibold.
    font.family: Theme.data.fontFamily
    font.pixelSize: 14
    font.weight: Theme.data.whiteControls ? 600 : Font.Medium
    font.letterSpacing: 0.1
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: Row {
        spacing: 8
        ShellIcon {
            objectName: chip.objectName.length > 0 ? chip.objectName + "Icon" : ""
            visible: chip.iconName.length > 0
            anchors.verticalCenter: parent.verticalCenter
            name: chip.iconName
            size: 18
            color: chip.selected ? Theme.colors.onControlFill : Theme.colors.primary
            opacity: chip.enabled ? 1 : 0.38
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            font: chip.font
            textFormat: Text.PlainText
            color: chip.ink
            opacity: chip.enabled ? 1 : 0.38
        }
    }
    background: Rectangle {
        implicitWidth: 48
        radius: chip.circular ? height / 2 : Theme.data ? Theme.data.controlRadiusFor(height) : 8
        color: chip.selected && chip.enabled ? Theme.colors.controlFill : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: chip.enabled ? Theme.colors.outlineVariant : Qt.alpha(Theme.colors.onSurface, 0.12)
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: chip.ink
            opacity: !chip.enabled ? 0 : chip.down || chip.visualFocus ? 0.12
                   : chip.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        }
    }
}
