import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The lyrics of whatever plays as a plain page (the Mini Player opens it):
// it follows the current song, and shows "No Lyrics Available" without one.
Rectangle {
    id: page
    objectName: "nowPlayingLyricsScreen"
    property AppShellState shellState: null
    // The current queue item's id, "" without one.
    property string songId: ""
    signal closeRequested()
    color: Theme.colors.surface

    MouseArea { anchors.fill: parent }

    Item {
        id: topBar
        width: parent.width
        height: 56
        TarloButton {
            kind: "text"
            objectName: "nowPlayingLyricsScreenBack"
            width: 108
            height: 40
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "Back"
            iconName: "arrow_back"
            onClicked: page.closeRequested()
        }
        Text {
            anchors.centerIn: parent
            text: "Lyrics"
            textFormat: Text.PlainText
            font.pixelSize: 18
            color: Theme.colors.onSurface
        }
    }
    Text {
        objectName: "nowPlayingLyricsScreenEmpty"
        anchors.centerIn: parent
        visible: page.songId === ""
        text: "No Lyrics Available"
        textFormat: Text.PlainText
        color: Qt.alpha(Theme.colors.onSurface, 0.6)
        font.pixelSize: 16
    }
    Loader {
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        active: page.songId !== ""
        sourceComponent: PlaybackLyricsContent {
            objectName: "nowPlayingLyricsScreenContent"
            shellState: page.shellState
            songId: page.songId
        }
    }
}
