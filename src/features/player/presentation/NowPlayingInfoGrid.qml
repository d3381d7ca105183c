import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The information cells of the split layout's player card: two per row,
// then the rating block with its stars. `model` is a NowPlayingInfoModel.
Column {
    id: grid

    // The cell whose action runs, for a panel it opens to stand beside.
    signal cellActivated(Item cell)
    function activate(cell) {
        grid.cellActivated(cell)
        grid.model.runAction(cell.index)
        grid.cellActivated(null)
    }
    objectName: "nowPlayingInfoGrid"
    property var model: null
    spacing: 10

    // Two cells a row, rows 8 apart and aligned at their tops; the rating
    // cell is the block below.
    Grid {
        objectName: "nowPlayingInfoCells"
        width: grid.width
        columns: 2
        columnSpacing: 12
        rowSpacing: 8
        verticalItemAlignment: Grid.AlignTop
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
                height: isRating ? 0 : content.implicitHeight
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
                    onClicked: grid.activate(cell)
                    onPressAndHold: grid.model.cellLongPress(cell.index)
                }
                Accessible.role: cell.actionEnabled ? Accessible.Button : Accessible.StaticText
                Accessible.name: cell.label + ": " + cell.value
                Accessible.description: cell.actionEnabled ? cell.holdHint : ""
                Accessible.onPressAction: if (cell.actionEnabled) grid.activate(cell)
                AccessibleSemantics.customActions: cell.actionEnabled ? [cell.actionLabel] : []
                AccessibleSemantics.onCustomAction: grid.activate(cell)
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
        RatingWidget {
            objectName: "nowPlayingInfoRatingStars"
            visible: grid.model !== null && grid.model.hasSong
            rating: grid.model !== null ? grid.model.rating : -1
            onRated: function(value) { grid.model.chooseRating(value) }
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
