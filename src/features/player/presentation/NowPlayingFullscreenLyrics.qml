import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The full-screen lyrics page opened from the now-playing screen for one
// song: it follows what plays, with the transport row under the lines.
Rectangle {
    id: page
    objectName: "nowPlayingFullscreenLyrics"
    property AppShellState shellState: null
    property NowPlayingBodyModel model: null
    property string songId: ""
    property string title: ""
    signal closeRequested()
    // Rebound on every snapshot through the content the model publishes.
    readonly property fullscreenLyricsTarget target: model !== null && model.content !== undefined
                                  ? model.fullscreenLyricsTarget(songId, title) : noTarget
    property fullscreenLyricsTarget noTarget
    color: Theme.colors.surface

    // The backdrop of what plays under the lines, its artwork scrim raised.
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    NowPlayingBackdrop {
        id: lyricsBackdrop
        objectName: "fullscreenLyricsBackdrop"
        anchors.fill: parent
        reducedMotion: Theme.reduceMotion
        model: PlayerScreens.createNowPlayingBackdrop(page)
        Binding { target: lyricsBackdrop.model; property: "theme"; value: Theme.data; when: lyricsBackdrop.model !== null }
        Binding { target: lyricsBackdrop.model; property: "dimArtwork"; value: true; when: lyricsBackdrop.model !== null }
        Binding {
            target: lyricsBackdrop.model; property: "hasPlayback"; when: lyricsBackdrop.model !== null
            value: page.content.hasContent === true
        }
        Binding {
            target: lyricsBackdrop.model; property: "coverArtId"; when: lyricsBackdrop.model !== null
            value: page.content.radio === true ? "" : (page.content.coverArtId || "")
        }
        Binding {
            target: lyricsBackdrop.model; property: "coverArtRevision"; when: lyricsBackdrop.model !== null
            value: page.content.radio === true ? 0 : (page.content.coverArtRevision || 0)
        }
        Binding {
            target: lyricsBackdrop.model; property: "artUrl"; when: lyricsBackdrop.model !== null
            value: page.content.artworkUrl || ""
        }
    }

    MouseArea { anchors.fill: parent }

    Item {
        id: topBar
        width: parent.width
        height: 56
        TarloButton {
            kind: "text"
            objectName: "fullscreenLyricsBack"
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
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 18
            color: Theme.colors.onSurface
        }
    }
    MarqueeText {
        onScreen: page.model === null || page.model.animationsActive
        objectName: "fullscreenLyricsTitle"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        height: 20
        text: page.target.title || ""
        horizontalAlignment: Text.AlignHCenter
        repeatCount: 2
        font.pixelSize: 12
        color: Theme.colors.onSurfaceVariant
    }
    Column {
        anchors.fill: parent
        anchors.topMargin: topBar.height + 30 + 8
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.bottomMargin: 12
        spacing: 8
        PlaybackLyricsContent {
            objectName: "fullscreenLyricsContent"
            width: parent.width
            height: parent.height - transport.height - 8
            shellState: page.shellState
            songId: page.target.songId || ""
        }
        NowPlayingTransport {
            id: transport
            width: parent.width
            model: page.model
            shellState: page.shellState
            compact: true
        }
    }
}
