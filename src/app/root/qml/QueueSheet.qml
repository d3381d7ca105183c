import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The queue list in its simplest form: a header with the close control and
// the queued songs of the playing snapshot, or the empty state.
Item {
    id: sheet
    objectName: "queueSheet"
    property AppShellState shellState: null
    property bool dragging: false
    property bool embedded: true
    property bool reorderActive: false
    property bool itemSwiping: false
    readonly property alias list: list
    readonly property var songIds: shellState !== null ? shellState.playback.queueSongIds : []
    readonly property QueueListModel queueModel: shellState !== null ? shellState.queueList : null
    readonly property bool locked: queueModel !== null && queueModel.locked
    signal closeRequested()

    Item {
        id: header
        objectName: "queueSheetHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            text: "Queue"
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Row {
            anchors.right: closeTip.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            visible: sheet.queueModel !== null && sheet.queueModel.count > 0
            TarloTooltip {
                message: sheet.queueModel !== null && sheet.queueModel.shuffleEnabled ? "Shuffle" : "Shuffle Off"
                Button {
                    objectName: "queueShuffleToggle"
                    width: 40
                    height: 40
                    flat: true
                    checkable: false
                    Accessible.name: "Shuffle"
                    contentItem: Text {
                        text: "\u21C4"
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 18
                        color: sheet.queueModel !== null && sheet.queueModel.shuffleEnabled ? Theme.colors.accent
                                                                                           : Theme.colors.onSurfaceVariant
                    }
                    onClicked: sheet.queueModel.toggleShuffle()
                }
            }
            TarloTooltip {
                message: "Clear Queue"
                Button {
                    objectName: "queueClearButton"
                    width: 40
                    height: 40
                    flat: true
                    enabled: !sheet.locked
                    Accessible.name: "Clear Queue"
                    contentItem: ShellIcon { name: "close"; size: 14; color: Theme.colors.onSurfaceVariant }
                    onClicked: sheet.shellState.confirmClearQueue()
                }
            }
        }
        TarloTooltip {
            id: closeTip
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            message: "Close"
            Button {
                objectName: "queueSheetClose"
                width: 40
                height: 40
                flat: true
                Accessible.name: "Close"
                contentItem: ShellIcon { name: "close"; size: 18; color: Theme.colors.onSurfaceVariant }
                onClicked: sheet.closeRequested()
            }
        }
    }

    ListView {
        id: list
        objectName: "queueSheetList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        clip: true
        interactive: !sheet.dragging
        boundsBehavior: Flickable.StopAtBounds
        model: sheet.queueModel
        delegate: QueueTrackRow {
            width: list.width
            queueModel: sheet.queueModel
            locked: sheet.locked
            onDragActiveChanged: sheet.reorderActive = dragActive
        }
    }

    Column {
        objectName: "queueSheetEmpty"
        visible: sheet.queueModel === null || sheet.queueModel.empty
        anchors.centerIn: list
        spacing: 4
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Queue Is Empty"
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 16
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Add tracks to start playing."
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        }
    }
}
