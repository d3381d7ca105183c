import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The genres as small flat chips in a wrapping row; each opens its genre.
Flow {
    id: chips
    property GenreChipsModel model: null
    // After a chip's tap has been handed to the model.
    signal tapped(string genre)
    spacing: 8
    bottomPadding: 4
    visible: repeater.count > 0
    // No genres take no room.
    height: repeater.count > 0 ? implicitHeight : 0

    Repeater {
        id: repeater
        model: chips.model ? chips.model.chips : []
        // 8 apart in a row, 4 between rows: each chip reaches 4 below its slot.
        Item {
            required property genreChip modelData
            width: chip.width
            height: chip.height - 4
        TarloButton {
            id: chip
            kind: "text"
            readonly property genreChip modelData: parent.modelData
            objectName: "genre-chip-" + modelData.key
            flat: true
            padding: 4
            leftPadding: 10
            rightPadding: 10
            // A compact chip: as tall as its label and padding, 24 at least,
            // the label centred in it rather than the button's 40.
            implicitHeight: Math.max(24, implicitContentHeight + topPadding + bottomPadding)
            contentItem: Text {
                text: modelData.text
                textFormat: Text.PlainText
                font: Theme.text.bodySmall
                verticalAlignment: Text.AlignVCenter
                color: Theme.colors.onSurfaceVariant
            }
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: Theme.colors.outlineVariant !== undefined ? Theme.colors.outlineVariant
                                                                         : Theme.colors.onSurfaceVariant
            }
            onClicked: {
                chips.model.tap(modelData.text)
                chips.tapped(modelData.text)
            }
        }
        }
    }
}
