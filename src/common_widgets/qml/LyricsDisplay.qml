import QtQuick
import Tarlo 1.0

// One song's lyrics: timed lines that follow the playback, one plain page,
// or the empty state. The host feeds `displayState`; every decision is
// there, this file only lays it out.
Item {
    id: root
    objectName: "lyricsDisplay"
    property alias displayState: displayState

    readonly property int baseSize: displayState.baseFontSize(width)
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"

    function clamp(value, low, high) { return Math.max(low, Math.min(high, value)) }
    // A size of this view under the user's text scale, as the styles are.
    function scaled(size) { return Math.max(1, Math.round(size * Theme.textScale)) }

    LyricsDisplayState {
        id: displayState
        objectName: "lyricsDisplayState"
    }
    Component.onCompleted: displayState.show(root)
    Component.onDestruction: displayState.remove()

    Loader {
        id: page
        anchors.fill: parent
        sourceComponent: displayState.mode === LyricsDisplayModes.LyricsDisplayMode.synced ? syncedPage
                       : displayState.mode === LyricsDisplayModes.LyricsDisplayMode.unsynced ? plainPage : emptyPage
    }

    Component {
        id: footerColumn
        Column {
            spacing: 2
            Text {
                objectName: "lyricsSourceLabel"
                width: parent.width
                visible: text.length > 0
                text: displayState.sourceLabel
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: Theme.text.labelSmall
                color: Theme.colors.onSurfaceVariant
                opacity: 0.85
            }
            Text {
                objectName: "lyricsAttribution"
                width: parent.width
                visible: text.length > 0
                text: displayState.attribution
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font: Theme.text.labelSmall
                color: Theme.colors.onSurfaceVariant
                opacity: 0.75
            }
        }
    }

    Component {
        id: emptyPage
        Item {
            objectName: "lyricsEmptyState"
            Column {
                anchors.centerIn: parent
                spacing: 16
                ShellIcon {
                    objectName: "lyricsEmptyIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "lyrics"
                    size: 64
                    color: Theme.colors.onSurface
                    opacity: 0.3
                }
                Text {
                    objectName: "lyricsEmptyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: displayState.emptyText
                    textFormat: Text.PlainText
                    font: Theme.text.titleMedium
                    color: Theme.colors.onSurface
                    opacity: 0.6
                }
            }
        }
    }

    Component {
        id: plainPage
        Flickable {
            id: flick
            objectName: "lyricsPlainPage"
            readonly property real margin: root.clamp(0.06 * width, 20, 56)
            readonly property real columnWidth: Math.min(720, width - 2 * margin)
            clip: true
            contentWidth: width
            contentHeight: plainColumn.height
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: plainColumn
                x: (flick.width - width) / 2
                width: flick.columnWidth
                spacing: 20
                Text {
                    objectName: "lyricsPlainText"
                    width: parent.width
                    text: displayState.plainText
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    lineHeightMode: Text.ProportionalHeight
                    lineHeight: 1.8
                    font.family: root.fontFamily
                    font.letterSpacing: Theme.text.bodyLarge.letterSpacing
                    font.pixelSize: root.scaled(root.clamp(root.baseSize - 2, 15, 28))
                    color: Theme.colors.onSurface
                }
                Loader {
                    width: parent.width
                    active: displayState.hasFooter
                    visible: active
                    sourceComponent: footerColumn
                    onLoaded: item.width = Qt.binding(() => width)
                }
            }
        }
    }

    Component {
        id: syncedPage
        Item {
            ListView {
                id: lines
                objectName: "lyricsLines"
                readonly property real margin: root.clamp(0.06 * width, 20, 48)
                readonly property real lineSpacing: root.clamp(0.65 * root.baseSize, 10, 20)
                anchors.fill: parent
                clip: true
                model: displayState.lines
                boundsBehavior: Flickable.StopAtBounds
                header: Item { width: lines.width; height: 0.4 * lines.height }
                footer: Item { width: lines.width; height: 0.6 * lines.height }
                Component.onCompleted: displayState.setList(lines)
                Component.onDestruction: displayState.setList(null)
                onDragStarted: displayState.userScrollStarted()
                onMovementEnded: displayState.scrollEnded()

                delegate: Item {
                    id: row
                    required property int index
                    required property string lineText
                    required property bool seekable
                    required property bool footer
                    readonly property int lineIndex: index
                    readonly property bool active: index === displayState.activeLineIndex
                    objectName: "lyricsLine_" + index
                    width: lines.width
                    height: (footer ? footerLoader.height : lineLabel.height) + 2 * lines.lineSpacing

                    Text {
                        id: lineLabel
                        objectName: "lyricsLineText_" + row.index
                        visible: !row.footer
                        x: (row.width - width) / 2
                        y: lines.lineSpacing
                        width: Math.min(720, row.width - 2 * lines.margin)
                        text: row.lineText
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        font.family: root.fontFamily
                        font.letterSpacing: Theme.text.titleMedium.letterSpacing
                        font.pixelSize: root.scaled(row.active ? root.baseSize + 2 : root.baseSize)
                        font.weight: row.active ? Font.Bold : Font.Normal
                        color: row.active ? Theme.colors.primary : Theme.colors.onSurface
                        opacity: row.active ? 1 : 0.6
                    }
                    Loader {
                        id: footerLoader
                        active: row.footer
                        x: (row.width - width) / 2
                        y: lines.lineSpacing
                        width: Math.min(720, row.width - 2 * lines.margin)
                        height: item ? item.implicitHeight : 0 // qmllint disable type
                        sourceComponent: footerColumn
                        onLoaded: item.width = Qt.binding(() => width)
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: row.seekable
                        onClicked: displayState.lineTapped(row.index)
                    }
                }
            }

            Rectangle {
                id: recentre
                objectName: "lyricsRecenterButton"
                visible: !displayState.autoFollow
                width: 40
                height: 40
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.rightMargin: 16
                anchors.bottomMargin: 16
                radius: Theme.data && !Theme.data.roundedCorners ? Theme.data.borderRadiusFor(12) : height / 2
                color: Theme.colors.primaryContainer

                ShellIcon {
                    objectName: "lyricsRecenterIcon"
                    anchors.centerIn: parent
                    name: "my_location"
                    size: 20
                    color: Theme.colors.onPrimaryContainer
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: displayState.recentre()
                }
            }
        }
    }
}
