import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One destination of the side rail: the selected one on the colour style's
// control fill with its ink (white controls make both white-based), the
// others with the muted ink.
Item {
    id: tile
    property string label: ""
    property string icon: ""
    property string selectedIcon: ""
    property bool selected: false
    property bool iconsOnly: false
    property bool dense: false
    property bool collapsible: false
    property bool comfortable: false
    signal tapped()
    readonly property color ink: selected ? Theme.colors.onControlFill : Theme.colors.onSurfaceVariant

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected

    TarloTooltip {
        anchors.fill: parent
        message: tile.iconsOnly ? tile.label : ""
        Rectangle {
            id: surface
            objectName: tile.objectName + "Surface"
            x: tile.iconsOnly ? 8 : 8
            y: tile.dense ? 4 : 6
            width: tile.width - 16
            height: tile.height - 2 * y
            radius: Theme.data ? Theme.data.mdRadius : 12
            color: tile.selected ? Theme.colors.controlFill : "transparent"
            Behavior on color {
                enabled: !Theme.reduceMotion
                ColorAnimation { duration: 200 }
            }
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Theme.colors.onSurface
                opacity: tap.pressed ? 0.12 : hover.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
            }
            // In the auto-hiding navbar the icon stands 14 into the tile's
            // fill, where it stays as the navbar closes to its 64 strip.
            Row {
                objectName: tile.objectName + "Content"
                anchors.verticalCenter: parent.verticalCenter
                x: tile.iconsOnly ? (parent.width - 24) / 2 : tile.collapsible ? 14 : 12
                spacing: tile.collapsible ? 20 : 12
                ShellIcon {
                    objectName: tile.objectName + "Icon"
                    name: tile.selected ? tile.selectedIcon : tile.icon
                    size: 24
                    color: tile.ink
                }
                Text {
                    objectName: tile.objectName + "Label"
                    visible: !tile.iconsOnly
                    width: surface.width - 24 - 12 - 24
                    anchors.verticalCenter: parent.verticalCenter
                    text: tile.label
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: tile.ink
                    // Large body, two larger when comfortable, at the text scale.
                    font.family: Theme.text.bodyLarge.family
                    font.letterSpacing: Theme.text.bodyLarge.letterSpacing
                    font.pixelSize: Math.max(1, Math.round((tile.comfortable ? 18 : 16) * Theme.textScale))
                    font.weight: tile.selected ? 700 : 600
                }
            }
            HoverHandler { id: hover }
            TapHandler {
                id: tap
                onTapped: tile.tapped()
            }
        }
    }
}
