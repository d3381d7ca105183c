import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A row of tabs on no fill, over a 1 px outlineVariant rule; its tabs are
// `TarloTabButton`s.
TabBar {
    id: control
    spacing: 0
    background: Item {
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.colors.outlineVariant
        }
    }
}
