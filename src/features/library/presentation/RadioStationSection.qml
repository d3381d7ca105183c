import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// One section of station cards: an optional title over a grid of cards.
Column {
    id: section
    property string title: ""
    // A list of radioStationCard (a list of a value type has no QML type in Qt 6.4).
    property var stations: []
    property real margin: 24
    property int columns: 1
    property bool withActions: false
    signal play(string stationId)
    signal actions(string stationId, real x, real y, bool anchored)

    // Two lines of the small title style and one of the small body style,
    // 32 around them, at the user's text scale; 96 at least.
    readonly property real tileHeight: Math.max(96, titleLines.height + bodyLine.height + 32)
    Text { id: titleLines; visible: false; text: "Ag\nAg"; textFormat: Text.PlainText; font: Theme.text.titleSmall }
    Text { id: bodyLine; visible: false; text: "Ag"; textFormat: Text.PlainText; font: Theme.text.bodySmall }

    topPadding: title.length > 0 ? 8 : margin
    bottomPadding: margin
    spacing: 8

    Label {
        visible: section.title.length > 0
        x: section.margin
        objectName: "radioSectionTitle"
        text: section.title
        textFormat: Text.PlainText
        font: Theme.text.titleSmall
        color: Theme.colors.onSurfaceVariant
    }
    Grid {
        x: section.margin
        columns: section.columns
        rowSpacing: 12
        columnSpacing: 12
        readonly property real tileWidth: (section.width - 2 * section.margin - 12 * (section.columns - 1)) / section.columns
        Repeater {
            model: section.stations
            Rectangle {
                id: card
                required property radioStationCard modelData
                objectName: "radioStation-" + modelData.id
                width: parent.tileWidth // qmllint disable type
                height: section.tileHeight
                // The theme's card: its colour and the corner style's radius.
                radius: Theme.data ? Theme.data.mdRadius : 12
                color: Theme.colors.surfaceContainerLow
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name
                Accessible.selected: modelData.current

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton) {
                            if (section.withActions) {
                                const p = mapToGlobal(mouse.x, mouse.y)
                                section.actions(card.modelData.id, p.x, p.y, true)
                            }
                        } else {
                            section.play(card.modelData.id)
                        }
                    }
                    onPressAndHold: mouse => {
                        if (section.withActions && mouse.button === Qt.LeftButton) {
                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                            // At the card's centre, so a menu opens over the card.
                            const centre = card.mapToGlobal(card.width / 2, card.height / 2)
                            section.actions(card.modelData.id, centre.x, centre.y, true)
                        }
                    }
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 8
                    spacing: 12
                    ShellIcon {
                        name: "radio"
                        size: 22
                        color: card.modelData.current ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "radioStationName"
                            Layout.fillWidth: true
                            text: card.modelData.name
                            textFormat: Text.PlainText
                            font: Theme.text.titleSmall
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            color: card.modelData.current ? Theme.colors.primary : Theme.colors.onSurface
                        }
                        Label {
                            objectName: "radioStationSubtitle"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: card.modelData.subtitle
                            textFormat: Text.PlainText
                            font: Theme.text.bodySmall
                            elide: Text.ElideRight
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    TarloButton {
                        kind: "text"
                        objectName: "radioStationPlay-" + card.modelData.id
                        flat: true
                        implicitWidth: 48
                        implicitHeight: 48
                        text: card.modelData.current ? "Stop Radio" : "Play"
                        iconName: card.modelData.current ? "stop_circle" : "play_arrow"
                        iconSize: 24
                        display: AbstractButton.IconOnly
                        ToolTip.text: card.modelData.current ? "Stop Radio" : "Play"
                        ToolTip.visible: hovered
                        onClicked: section.play(card.modelData.id)
                    }
                }
            }
        }
    }
}
