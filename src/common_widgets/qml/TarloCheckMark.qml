import QtQuick
import Tarlo 1.0

// The 18 px box of check boxes and check rows, with its state layer.
Item {
    id: mark
    property bool checked: false
    property bool partial: false
    property bool down: false
    property bool hovered: false
    property bool focused: false
    property bool active: true
    implicitWidth: 18
    implicitHeight: 18
    opacity: active ? 1 : 0.38

    Rectangle {
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: mark.checked ? Theme.colors.primary : Theme.colors.onSurface
        opacity: !mark.active ? 0 : mark.down || mark.focused ? 0.12 : mark.hovered ? 0.08 : 0
    }
    Rectangle {
        anchors.fill: parent
        radius: 2
        color: mark.checked ? Theme.colors.primary : "transparent"
        border.width: mark.checked ? 0 : 2
        border.color: Theme.colors.onSurfaceVariant
        // The check: a short and a long stroke; a dash when partly checked.
        Rectangle {
            visible: mark.checked && !mark.partial
            x: 3; y: 9; width: 6; height: 2; radius: 1
            rotation: 45
            antialiasing: true
            color: Theme.colors.onPrimary
        }
        Rectangle {
            visible: mark.checked && !mark.partial
            x: 6; y: 7; width: 10; height: 2; radius: 1
            rotation: -50
            antialiasing: true
            color: Theme.colors.onPrimary
        }
        Rectangle {
            visible: mark.partial
            anchors.centerIn: parent
            width: 10; height: 2
            color: Theme.colors.onPrimary
        }
    }
}
