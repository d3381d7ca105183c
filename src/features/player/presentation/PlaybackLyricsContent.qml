import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The lyrics of one song in a now-playing view: loading, "No Lyrics
// Available", or the lines following the engine (a tapped line seeks).
// With `squareSize` every state sits in a square of 180 to 680.
Item {
    id: lyrics
    objectName: "playbackLyricsContent"
    property AppShellState shellState: null
    property string songId: ""
    property real squareSize: -1
    property PlaybackLyricsContentState state: null
    readonly property real side: squareSize < 0 ? -1 : Math.max(180, Math.min(680, squareSize))
    readonly property string status: state !== null ? state.status : "none"

    Component.onCompleted: {
        if (shellState !== null) {
            state = shellState.createLyricsContent(lyrics)
            state.songId = Qt.binding(function() { return lyrics.songId })
        }
    }

    Item {
        id: frame
        anchors.centerIn: parent
        width: lyrics.side < 0 ? parent.width : lyrics.side
        height: lyrics.side < 0 ? parent.height : lyrics.side
        TarloBusyIndicator {
            anchors.centerIn: parent
            visible: lyrics.status === "loading"
            running: visible
        }
        Text {
            objectName: "playbackLyricsEmpty"
            anchors.centerIn: parent
            visible: lyrics.status === "failed" || lyrics.status === "none"
            text: "No Lyrics Available"
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            color: Qt.alpha(Theme.colors.onSurface, 0.6)
            font.pixelSize: 16
        }
        Loader {
            anchors.fill: parent
            active: lyrics.status === "ready"
            sourceComponent: LyricsDisplay {
                Component.onCompleted: lyrics.state.attachDisplay(displayState)
            }
        }
    }
}
