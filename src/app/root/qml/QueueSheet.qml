import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The queue panel that the sliding queue overlay and the now-playing screen
// embed: its header (grab handle unless embedded, close, "Queue", the
// shuffle switch, "Save as Playlist" and "Clear Queue") over the queue list. A host without the
// shell state gives the model itself and answers clearRequested.
Item {
    id: sheet
    objectName: "queueSheet"
    property AppShellState shellState: null
    property QueueListModel queueModel: shellState !== null ? shellState.queueList : null
    // The host drives the panel's own drag: the list neither scrolls nor swipes.
    property bool dragging: false
    property bool embedded: true
    // Room kept clear below the list: a rounded card's lower corners, which
    // the software renderer cannot clip the rows to.
    property real bottomInset: 0
    // Its own 22 x 4 grab handle: a host with a handle of its own leaves it out.
    property bool showHandle: !embedded
    property bool reorderActive: false
    property bool itemSwiping: false
    readonly property Item list: queueList.list
    readonly property alias queueList: queueList
    readonly property bool locked: queueModel !== null && queueModel.locked
    readonly property bool hasSongs: queueModel !== null && queueModel.count > 0
    signal closeRequested()
    // Asked when there is no shell state to confirm the clearing.
    signal clearRequested()

    Column {
        id: header
        objectName: "queueSheetHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top

        Item {
            width: parent.width
            height: sheet.showHandle ? 16 : 0
            visible: sheet.showHandle
            Rectangle {
                objectName: "queueSheetHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 22
                height: 4
                radius: 2
                color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.4)
            }
        }

        Item {
            width: parent.width
            height: 48
            TarloTooltip {
                id: closeTip
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                message: "Close"
                TarloButton {
                    kind: "text"
                    objectName: "queueSheetClose"
                    width: 40
                    height: 40
                    flat: true
                    Accessible.name: "Close"
                    contentItem: ShellIcon { name: "close"; size: 18; color: Theme.colors.onSurfaceVariant }
                    onClicked: {
                        sheet.forceActiveFocus()
                        Qt.inputMethod.hide() // qmllint disable type
                        sheet.closeRequested()
                    }
                }
            }
            Text {
                anchors.left: closeTip.right
                anchors.leftMargin: 4
                anchors.right: actions.left
                anchors.verticalCenter: parent.verticalCenter
                text: "Queue"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.colors.onSurface
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            Row {
                id: actions
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                visible: sheet.hasSongs
                width: visible ? implicitWidth : 0
                TarloTooltip {
                    message: sheet.queueModel !== null && sheet.queueModel.shuffleEnabled ? "Shuffle" : "Shuffle Off"
                    TarloButton {
                        kind: "text"
                        objectName: "queueShuffleToggle"
                        width: 40
                        height: 40
                        flat: true
                        Accessible.name: "Shuffle"
                        Accessible.checked: sheet.queueModel !== null && sheet.queueModel.shuffleEnabled
                        contentItem: ShellIcon {
                            name: "shuffle"
                            size: 18
                            color: sheet.queueModel !== null && sheet.queueModel.shuffleEnabled
                                   ? Theme.colors.readableAccent : Theme.colors.onSurfaceVariant
                        }
                        onClicked: {
                            Haptics.play(SettingsEnums.HapticCategory.playbackButtons, sheet.queueModel.shuffleEnabled ? HapticKinds.Haptic.toggleOff : HapticKinds.Haptic.toggleOn)
                            sheet.queueModel.toggleShuffle()
                        }
                    }
                }
                TarloTooltip {
                    message: "Save as Playlist"
                    TarloIconButton {
                        objectName: "queueSaveAsPlaylist"
                        Accessible.name: "Save as Playlist"
                        iconName: "playlist_add"
                        iconSize: 18
                        onClicked: PlaylistScreens.showCreatePlaylistDialog(sheet, sheet.queueModel.songIds())
                    }
                }
                TarloTooltip {
                    message: "Clear Queue"
                    TarloButton {
                        kind: "text"
                        objectName: "queueClearButton"
                        width: 40
                        height: 40
                        flat: true
                        enabled: !sheet.locked
                        Accessible.name: "Clear Queue"
                        contentItem: ShellIcon { name: "clear_all"; size: 18; color: Theme.colors.onSurfaceVariant }
                        onClicked: {
                            if (sheet.shellState !== null)
                                sheet.shellState.confirmClearQueue()
                            else
                                sheet.clearRequested()
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.colors.outlineVariant
        }
    }

    QueueList {
        id: queueList
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.bottomMargin: sheet.bottomInset
        queueModel: sheet.queueModel
        overlayStyle: true
        scrollLocked: sheet.dragging
        onReorderActiveChanged: (active) => sheet.reorderActive = active
        onSwipingChanged: (swiping) => sheet.itemSwiping = swiping
    }
}
