import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A filter chip of the library pages ("Downloaded", "Liked"): a leading
// 18 px icon that differs on and off, the selected fill when on, an
// outline when off. Toggling reports the new state; the page keeps it.
Button {
    id: chip
    property bool selected: false
    property string iconOn: ""
    property string iconOff: ""
    signal toggledTo(bool on)

    implicitHeight: 32
    leftPadding: 8
    rightPadding: 16
    checkable: false
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: selected
    onClicked: toggledTo(!selected)

    contentItem: Row {
        spacing: 8
        ShellIcon {
            objectName: chip.objectName + "Icon"
            anchors.verticalCenter: parent.verticalCenter
            name: chip.selected ? chip.iconOn : chip.iconOff
            size: 18
            color: chip.selected ? Theme.colors.onSecondaryContainer : Theme.colors.primary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.text
            font: chip.font
            textFormat: Text.PlainText
            color: chip.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurfaceVariant
        }
    }
    background: Rectangle {
        radius: 8
        color: chip.selected ? Theme.colors.secondaryContainer : "transparent"
        border.width: chip.selected ? 0 : 1
        border.color: Theme.colors.outlineVariant
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: chip.down ? 0.12 : chip.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
        }
    }
}
