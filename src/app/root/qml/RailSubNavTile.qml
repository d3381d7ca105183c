import QtQuick
import Tarlo 1.0

// One library section under the Library destination, indented; selected,
// in the same fill and ink as a selected destination.
Item {
    id: tile
    property string label: ""
    property bool selected: false
    signal tapped()
    height: 44.5
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.checked: selected

    Rectangle {
        id: surface
        objectName: tile.objectName + "Surface"
        x: 44
        y: 2
        width: tile.width - x - 8
        height: tile.height - 4
        radius: Theme.data ? Theme.data.smRadius : 8
        color: tile.selected ? Theme.colors.controlFill : "transparent"
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: tap.pressed ? 0.12 : hover.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
        }
        Text {
            objectName: tile.objectName + "Label"
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            text: tile.label
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: tile.selected ? Theme.colors.onControlFill : Theme.colors.onSurfaceVariant
            font.family: Theme.text.bodyMedium.family
            font.letterSpacing: Theme.text.bodyMedium.letterSpacing
            font.pixelSize: Theme.text.bodyMedium.pixelSize
            font.weight: tile.selected ? 700 : 500
        }
        HoverHandler { id: hover }
        TapHandler {
            id: tap
            onTapped: tile.tapped()
        }
    }
}
