import QtQuick
import Tarlo 1.0

// The 20 px radio mark of radio buttons and radio rows: a primary ring with
// a primary dot when chosen, an onSurfaceVariant ring otherwise, with its
// state layer.
Item {
    id: mark
    property bool checked: false
    property bool down: false
    property bool hovered: false
    property bool focused: false
    property bool active: true
    implicitWidth: 20
    implicitHeight: 20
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
        radius: width / 2
        color: "transparent"
        border.width: 2
        border.color: mark.checked ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        Rectangle {
            anchors.centerIn: parent
            width: 10
            height: 10
            radius: 5
            visible: mark.checked
            color: Theme.colors.primary
        }
    }
}
