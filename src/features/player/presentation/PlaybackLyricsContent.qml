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
    // A failed lookup offers "Retry" under its text.
    property bool offersRetry: false
    property PlaybackLyricsContentState state: null
    readonly property real side: squareSize < 0 ? -1 : Math.max(180, Math.min(680, squareSize))
    readonly property int status: state !== null ? state.status : LyricsContent.LyricsContentStatus.none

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
            visible: lyrics.status === LyricsContent.LyricsContentStatus.loading
            running: visible
        }
        Column {
            anchors.centerIn: parent
            width: parent.width
            spacing: 12
            visible: lyrics.status === LyricsContent.LyricsContentStatus.failed || lyrics.status === LyricsContent.LyricsContentStatus.none
            Text {
                objectName: "playbackLyricsEmpty"
                width: parent.width
                text: "No Lyrics Available"
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                color: Qt.alpha(Theme.colors.onSurface, 0.6)
                font.pixelSize: 16
            }
            TarloButton {
                id: retry
                objectName: "playbackLyricsRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: lyrics.offersRetry && lyrics.status === LyricsContent.LyricsContentStatus.failed
                kind: "text"
                text: "Retry"
                onClicked: if (lyrics.state !== null) lyrics.state.retry()
                contentItem: Row {
                    spacing: 8
                    ShellIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "refresh"
                        size: 18
                        color: retry.ink
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: retry.text
                        font: retry.font
                        textFormat: Text.PlainText
                        color: retry.ink
                    }
                }
            }
        }
        Loader {
            anchors.fill: parent
            active: lyrics.status === LyricsContent.LyricsContentStatus.ready
            sourceComponent: LyricsDisplay {
                Component.onCompleted: lyrics.state.attachDisplay(displayState)
            }
        }
    }
}
