import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// A feature release's highlights under "Highlights": stacked in one column,
// or side by side in `columns` columns 24 apart, wrapping.
ColumnLayout {
    id: list
    property changelogReleaseCard card
    property int columns: 1

    objectName: "changelogHighlights"
    visible: card.highlights.length > 0
    spacing: 8

    TarloSectionHeader {
        Layout.fillWidth: true
        title: "Highlights"
        titleLineLimit: 1
        compact: true
    }
    Flow {
        id: flow
        Layout.fillWidth: true
        spacing: 24
        Repeater {
            model: list.card.highlights
            delegate: RowLayout {
                required property changelogHighlight modelData
                required property int index
                objectName: "changelogHighlight" + index
                width: Changelog.highlightRowWidth(flow.width, list.columns)
                spacing: 0
                Item {
                    Layout.preferredWidth: 32
                    Layout.minimumHeight: 48
                    Layout.alignment: Qt.AlignTop
                    ShellIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: modelData.icon
                        size: 20
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.minimumHeight: 48
                    spacing: 2
                    readonly property bool described: modelData.description.length > 0
                    Item { Layout.fillHeight: true }
                    Text {
                        objectName: "changelogHighlightTitle"
                        Layout.fillWidth: true
                        text: modelData.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        maximumLineCount: parent.described ? 2 : 3
                        font.pixelSize: 14
                        font.weight: parent.described ? Font.DemiBold : Font.Normal
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        color: Theme.colors.onSurface
                    }
                    Text {
                        Layout.fillWidth: true
                        visible: parent.described
                        text: modelData.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        color: Theme.colors.onSurfaceVariant
                    }
                    Item { Layout.fillHeight: true }
                }
            }
        }
    }
}
