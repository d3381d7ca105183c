import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One value tile of the band inspector: its title with an edit or lock mark
// and the value; tapping opens the exact entry when the tile allows it.
TarloButton {
    id: tileButton
    kind: "text"
    property eqParameterTile tile
    property EqualizerScreenModel screenModel: null
    objectName: tile.key ? "eq-input-" + tile.key : ""
    enabled: tile.tappable === true
    flat: true
    implicitHeight: Math.max(56, column.implicitHeight + 16)
    leftPadding: 12
    rightPadding: 10
    topPadding: 8
    bottomPadding: 8
    text: tile.valueText || ""
    Accessible.name: tile.accessibleLabel || ""
    Accessible.description: tile.hint || ""
    ToolTip.visible: hovered && (tile.hint || "") !== ""
    ToolTip.text: tile.hint || ""
    background: Rectangle {
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: tileButton.hovered && tileButton.enabled ? Theme.colors.surfaceContainerHigh : Theme.colors.surfaceContainer
    }
    contentItem: Column {
        id: column
        spacing: 2
        Row {
            width: parent.width
            spacing: 6
            Text {
                width: Math.min(implicitWidth, parent.width - (mark.visible ? mark.width + parent.spacing : 0))
                text: tile.title || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12 * Theme.textScale
                color: Theme.colors.onSurfaceVariant
            }
            // Editable by a tap, or fixed in this mode.
            ShellIcon {
                id: mark
                objectName: "eq-tile-mark"
                anchors.verticalCenter: parent.verticalCenter
                visible: tile.tappable === true || tile.fixed === true
                name: tile.tappable === true ? "edit" : "lock"
                size: 14
                color: Theme.colors.onSurfaceVariant
            }
        }
        // The line is made to fit the tile's width; its figures in cells.
        TabularText {
            objectName: "eq-tile-value"
            width: Math.min(implicitWidth, parent.width)
            clip: implicitWidth > parent.width
            text: tileButton.screenModel ? tileButton.screenModel.tileValueLine(tile, tileButton.width, Theme.textScale) : ""
            font: Qt.font({ family: Theme.data ? Theme.data.fontFamily : "Inter", pixelSize: 14 * Theme.textScale,
                            weight: Font.DemiBold })
            color: Theme.colors.onSurface
        }
    }
    onClicked: if (screenModel && tile.key) screenModel.editNumber(tile.key)
}
