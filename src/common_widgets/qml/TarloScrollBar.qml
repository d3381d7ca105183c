import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The scroll bar: a thin onSurfaceVariant thumb that widens while hovered
// or dragged, on no track.
ScrollBar {
    id: control
    padding: 2
    minimumSize: 0.05
    contentItem: Rectangle {
        implicitWidth: control.hovered || control.pressed ? 8 : 4
        implicitHeight: control.hovered || control.pressed ? 8 : 4
        radius: Math.min(width, height) / 2
        color: Theme.colors.onSurfaceVariant
        opacity: control.policy === ScrollBar.AlwaysOn || (control.active && control.size < 1.0)
                 ? (control.pressed ? 0.7 : control.hovered ? 0.55 : 0.4) : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
    }
}
