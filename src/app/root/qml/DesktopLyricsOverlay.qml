import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The desktop now-playing view: the playing track's lyrics over its artwork
// backdrop, under a bar with the track and a close button. Lines follow the
// playback position; a tapped line seeks.
Item {
    id: overlay
    objectName: "desktopLyricsOverlay"
    property AppShellState shellState: null
    signal closeRequested()
    readonly property shellNowPlaying nowPlaying: shellState !== null ? shellState.playback.nowPlaying : noShell
    // What plays before there is a shell: nothing.
    property shellNowPlaying noShell
    readonly property string shownTitle: {
        const title = (nowPlaying.title || "").trim()
        return title.length > 0 ? title : "Unknown track"
    }
    readonly property string shownArtist: {
        const artist = (nowPlaying.artist || "").trim()
        return artist.length > 0 ? artist : "Unknown artist"
    }
    readonly property string songId: (nowPlaying.currentItemId || "").trim()

    // Taps fall through to nothing below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    NowPlayingBackdrop {
        id: backdrop
        objectName: "desktopLyricsBackdrop"
        anchors.fill: parent
        reducedMotion: Theme.reduceMotion
        model: PlayerScreens.createNowPlayingBackdrop(overlay)
        Binding { target: backdrop.model; property: "theme"; value: Theme.data; when: backdrop.model !== null }
        // The artwork layer, with the stronger scrim that keeps the lines legible.
        Binding { target: backdrop.model; property: "setting"; value: 1; when: backdrop.model !== null }
        Binding { target: backdrop.model; property: "dimArtwork"; value: true; when: backdrop.model !== null }
        Binding {
            target: backdrop.model; property: "hasPlayback"; when: backdrop.model !== null
            value: overlay.shellState !== null && overlay.shellState.playback.hasMedia
        }
        Binding {
            target: backdrop.model; property: "coverArtId"; when: backdrop.model !== null
            value: overlay.nowPlaying.radio === true ? "" : (overlay.nowPlaying.coverArt || "")
        }
        Binding {
            target: backdrop.model; property: "coverArtRevision"; when: backdrop.model !== null
            value: overlay.nowPlaying.coverArtRevision || 0
        }
        Binding {
            target: backdrop.model; property: "artUrl"; when: backdrop.model !== null
            value: overlay.nowPlaying.artworkUrl || ""
        }
    }

    Rectangle {
        id: header
        objectName: "desktopLyricsHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 64
        color: backdrop.model !== null && backdrop.model.hasTint ? backdrop.model.tint : "transparent"

        Row {
            id: heading
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ShellIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "lyrics"
                size: 20
                color: Theme.colors.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Lyrics"
                textFormat: Text.PlainText
                font: Theme.text.titleSmall
                color: Theme.colors.onSurface
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 28
                color: Qt.alpha(Theme.colors.outlineVariant, 0.56)
            }
        }

        // The track, read as one node: "title, artist".
        Column {
            objectName: "desktopLyricsTrackContext"
            anchors.left: heading.right
            anchors.leftMargin: 12
            anchors.right: close.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Accessible.role: Accessible.StaticText
            Accessible.name: overlay.shownTitle + ", " + overlay.shownArtist
            MarqueeText {
                objectName: "desktopLyricsTitle"
                width: parent.width
                height: 20
                text: overlay.shownTitle
                repeatCount: 2
                font: Theme.text.labelLarge
                color: Theme.colors.onSurface
                Accessible.ignored: true
            }
            Text {
                objectName: "desktopLyricsArtist"
                width: parent.width
                text: overlay.shownArtist
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: Theme.text.labelSmall
                color: Theme.colors.onSurfaceVariant
                Accessible.ignored: true
            }
        }

        PlayerIconButton {
            id: close
            key: "desktopLyricsClose"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            icon: "close"
            message: "Close"
            onPressed: overlay.closeRequested()
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Qt.alpha(Theme.colors.outlineVariant, 0.4)
        }
    }

    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        Text {
            objectName: "desktopLyricsNoSong"
            anchors.centerIn: parent
            visible: overlay.songId.length === 0
            text: "No Lyrics Available"
            textFormat: Text.PlainText
            color: Qt.alpha(Theme.colors.onSurface, 0.6)
            font.pixelSize: 16
        }
        PlaybackLyricsContent {
            objectName: "desktopLyricsContent"
            anchors.fill: parent
            anchors.margins: 16
            visible: overlay.songId.length > 0
            shellState: overlay.shellState
            songId: overlay.songId
            offersRetry: true
        }
    }
}
