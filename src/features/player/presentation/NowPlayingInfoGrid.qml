import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The information cells of the split layout's player card: two per row,
// then the rating block with its stars. `model` is a NowPlayingInfoModel.
Column {
    id: grid
    objectName: "nowPlayingInfoGrid"
    property var model: null
    spacing: 10

    Flow {
        width: grid.width
        spacing: 12
        Repeater {
            model: grid.model
            delegate: Item {
                id: cell
                required property int index
                required property string icon
                required property string label
                required property string value
                required property string badgeIcon
                required property string badgeLabel
                required property bool isRating
                required property string actionLabel
                required property string holdHint
                required property bool actionEnabled
                visible: !isRating
                width: isRating ? 0 : (grid.width - 12) / 2
                height: isRating ? 0 : content.implicitHeight + 8
                objectName: "nowPlayingInfoCell:" + label

                Row {
                    id: content
                    spacing: 8
                    NowPlayingInfoIcon { name: cell.icon }
                    Column {
                        width: cell.width - 22
                        Text {
                            width: parent.width
                            text: cell.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Theme.colors.onSurfaceVariant
                            opacity: 0.86
                        }
                        NowPlayingInfoValue {
                            value: cell.value
                            badgeIcon: cell.badgeIcon
                            badgeLabel: cell.badgeLabel
                            availableWidth: parent.width
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: cell.actionEnabled
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: grid.model.runAction(cell.index)
                    onPressAndHold: grid.model.cellLongPress(cell.index)
                }
                Accessible.role: cell.actionEnabled ? Accessible.Button : Accessible.StaticText
                Accessible.name: cell.label + ": " + cell.value
                Accessible.description: cell.actionEnabled ? cell.holdHint : ""
                Accessible.onPressAction: if (cell.actionEnabled) grid.model.runAction(cell.index)
            }
        }
    }

    Column {
        objectName: "nowPlayingInfoRating"
        spacing: 6
        Row {
            spacing: 8
            NowPlayingInfoIcon { name: "star_outline" }
            Text {
                text: "Rating"
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: Theme.colors.onSurfaceVariant
                opacity: 0.86
            }
        }
        Row {
            visible: grid.model !== null && grid.model.hasSong
            spacing: 2
            Repeater {
                model: 5
                delegate: Text {
                    required property int index
                    objectName: "nowPlayingInfoStar" + (index + 1)
                    text: grid.model !== null && grid.model.rating > index ? "\u2605" : "\u2606"
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    color: Theme.colors.primary
                    MouseArea { anchors.fill: parent; onClicked: grid.model.chooseRating(index + 1) }
                }
            }
        }
        Text {
            visible: grid.model === null || !grid.model.hasSong
            text: "-"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.onSurface
        }
    }
}
