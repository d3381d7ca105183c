import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The four colour styles as miniatures of the app painted in each style's
// scheme (from the view-model), and the selected style's description.
// Tapping a tile reports it, also when it is already chosen.
ColumnLayout {
    id: selector
    // The tiles; a tile's key is its style's word.
    property list<colorStylePreviewTile> styles
    signal styleChosen(int style)
    readonly property real inset: AppearanceLayout.horizontalInset
    readonly property real mdRadius: Theme.data ? Theme.data.mdRadius : 12
    function radiusFor(x) { return Theme.data ? Theme.data.borderRadiusFor(x) : x }

    Layout.fillWidth: true
    Layout.topMargin: 8
    Layout.bottomMargin: 8
    spacing: 12

    Flow {
        id: styleTiles
        Layout.fillWidth: true
        Layout.leftMargin: selector.inset
        Layout.rightMargin: selector.inset
        spacing: 12
        // Four columns when a quarter of the row, less the gaps, holds 72.
        readonly property int columns: (width - 36) / 4 >= 72 ? 4 : 2
        readonly property real tileWidth: Math.max(0, Math.min(132, (width - (columns - 1) * 12) / columns))
        Repeater {
            // A count, not the list: a new list (another selection, another
            // accent) updates the four tiles in place, so the frame can
            // animate instead of being built anew.
            model: selector.styles.length
            delegate: TarloItemDelegate {
                id: tile
                required property int index
                readonly property colorStylePreviewTile modelData: selector.styles[index]
                readonly property bool chosen: modelData.selected
                objectName: "colorStyleTile-" + modelData.key
                width: styleTiles.tileWidth
                padding: 0
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Accessible.description: modelData.description
                Accessible.checked: chosen
                onClicked: selector.styleChosen(modelData.style)
                background: Item {}
                contentItem: ColumnLayout {
                    spacing: 8
                    Rectangle {
                        id: frame
                        objectName: "colorStyleFrame-" + tile.modelData.key
                        Layout.fillWidth: true
                        Layout.preferredHeight: (tile.width - 6) / 0.8 + 6
                        radius: selector.mdRadius + 3
                        color: "transparent"
                        border.width: tile.chosen ? 2 : 1
                        border.color: tile.chosen ? Theme.colors.primary : Theme.colors.outlineVariant
                        Behavior on border.width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 180 } }
                        Behavior on border.color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 180 } }
                        Item {
                            id: preview
                            objectName: "colorStylePreview-" + tile.modelData.key
                            anchors.fill: parent
                            anchors.margins: 3
                            readonly property real w: width
                            readonly property real a: width / 10
                            readonly property colorStylePreviewTile s: tile.modelData
                            Rectangle {
                                objectName: "colorStyleSurface-" + tile.modelData.key
                                anchors.fill: parent
                                radius: selector.mdRadius
                                color: preview.s.painted ? preview.s.surface : Theme.colors.surface
                            }
                            component Bar: Rectangle { radius: selector.radiusFor(height / 2) }
                            Bar { x: preview.a; y: 1.2 * preview.a; width: 0.55 * preview.w; height: 0.75 * preview.a; color: preview.s.painted ? preview.s.onSurface : Theme.colors.onSurface }
                            Bar { x: preview.a; y: 2.5 * preview.a; width: 0.38 * preview.w; height: 0.5 * preview.a; color: preview.s.painted ? preview.s.onSurfaceVariant : Theme.colors.onSurfaceVariant }
                            Bar {
                                objectName: "colorStylePrimary-" + tile.modelData.key
                                x: preview.a; y: 3.9 * preview.a; width: 0.42 * preview.w; height: 1.3 * preview.a
                                color: preview.s.painted ? preview.s.primary : Theme.colors.primary
                            }
                            Rectangle {
                                x: 0.6 * preview.a
                                width: preview.w - 1.2 * preview.a
                                height: 2.6 * preview.a
                                y: preview.height - height - 0.6 * preview.a
                                radius: selector.radiusFor(0.8 * preview.a)
                                color: preview.s.painted ? preview.s.card : Theme.colors.surfaceContainerHigh
                                Column {
                                    x: 0.6 * preview.a
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 0.35 * preview.a
                                    Bar { width: 0.36 * preview.w; height: 0.45 * preview.a; color: preview.s.painted ? preview.s.onSurface : Theme.colors.onSurface }
                                    Bar { width: 0.24 * preview.w; height: 0.35 * preview.a; color: preview.s.painted ? preview.s.onSurfaceVariant : Theme.colors.onSurfaceVariant }
                                }
                                Rectangle {
                                    width: 1.7 * preview.a
                                    height: width
                                    radius: width / 2
                                    x: parent.width - width - 0.6 * preview.a
                                    anchors.verticalCenter: parent.verticalCenter
                                    color: preview.s.painted ? preview.s.play : Theme.colors.primaryContainer
                                    ShellIcon {
                                        objectName: "colorStylePlayIcon-" + tile.modelData.key
                                        anchors.centerIn: parent
                                        name: "play_arrow"
                                        size: Math.max(1, 1.2 * preview.a)
                                        color: preview.s.painted ? preview.s.onPlay : Theme.colors.onPrimaryContainer
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "colorStyleCheck-" + tile.modelData.key
                                visible: tile.chosen
                                width: 1.8 * preview.a
                                height: width
                                radius: width / 2
                                x: preview.w - width - 0.6 * preview.a
                                y: 0.6 * preview.a
                                color: preview.s.painted ? preview.s.primary : Theme.colors.primary
                                ShellIcon {
                                    anchors.centerIn: parent
                                    name: "check"
                                    size: Math.max(1, 1.3 * preview.a)
                                    color: preview.s.painted ? preview.s.onPrimary : Theme.colors.onPrimary
                                }
                            }
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: tile.modelData.title
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 13 * Theme.textScale
                        font.weight: tile.chosen ? Font.DemiBold : Font.Normal
                        color: tile.chosen ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                }
            }
        }
    }
    Text {
        objectName: "colorStyleDescription"
        Layout.fillWidth: true
        Layout.leftMargin: selector.inset
        Layout.rightMargin: selector.inset
        text: {
            const chosen = selector.styles.find(s => s.selected)
            return chosen ? chosen.description : ""
        }
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }
}
