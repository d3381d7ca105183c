import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The popup menu on a surfaceContainer sheet (radius 4 in the rounded
// style, else md), its entries drawn as `TarloMenuItem`.
Menu {
    id: control
    topPadding: 8
    bottomPadding: 8
    delegate: TarloMenuItem {}

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.data ? (Theme.data.roundedCorners ? 4 : Theme.data.mdRadius) : 4
        color: Theme.colors.surfaceContainer
        border.width: Theme.data && Theme.data.dark ? 1 : 0
        border.color: Theme.colors.outlineVariant
    }
}
