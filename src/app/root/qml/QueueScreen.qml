import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The queue as a full page (the mini player opens it): the title bar with
// "Save as Playlist" and "Clear Queue" while there are songs, over the queue list with the page's
// plain drag handles; rows can always be swiped away.
Item {
    id: screen
    objectName: "queueScreen"
    property AppShellState shellState: null
    property QueueListModel queueModel: shellState !== null ? shellState.queueList : null
    readonly property alias queueList: queueList
    readonly property bool hasSongs: queueModel !== null && queueModel.count > 0
    // Asked when there is no shell state to confirm the clearing.
    signal clearRequested()

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.surface
    }

    Item {
        id: bar
        objectName: "queueScreenBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        Text {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: saveTip.left
            anchors.verticalCenter: parent.verticalCenter
            text: "Queue"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.colors.onSurface
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 22
        }
        TarloTooltip {
            id: saveTip
            anchors.right: clearTip.left
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.hasSongs
            message: "Save as Playlist"
            TarloIconButton {
                objectName: "queueScreenSaveAsPlaylist"
                Accessible.name: "Save as Playlist"
                iconName: "playlist_add"
                iconSize: 18
                onClicked: PlaylistScreens.showCreatePlaylistDialog(screen, screen.queueModel.songIds())
            }
        }
        TarloTooltip {
            id: clearTip
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            visible: screen.hasSongs
            message: "Clear Queue"
            TarloButton {
                kind: "text"
                objectName: "queueScreenClearButton"
                width: 40
                height: 40
                flat: true
                Accessible.name: "Clear Queue"
                contentItem: ShellIcon { name: "clear_all"; size: 18; color: Theme.colors.onSurfaceVariant }
                onClicked: {
                    if (screen.shellState !== null)
                        screen.shellState.confirmClearQueue()
                    else
                        screen.clearRequested()
                }
            }
        }
    }

    QueueList {
        id: queueList
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        queueModel: screen.queueModel
        overlayStyle: false
    }
}
