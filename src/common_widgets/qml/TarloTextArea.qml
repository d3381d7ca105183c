import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The outlined multi-line text field, edged as `TarloTextField`.
TextArea {
    id: control
    padding: 12
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    color: Theme.colors.onSurface
    opacity: enabled ? 1 : 0.38
    placeholderTextColor: Theme.colors.onSurfaceVariant
    selectionColor: Qt.alpha(Theme.colors.primary, 0.4)
    selectedTextColor: Theme.colors.onSurface

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 48
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.colors.primary
                    : control.hovered ? Theme.colors.onSurfaceVariant : Theme.colors.outlineVariant
    }
}
