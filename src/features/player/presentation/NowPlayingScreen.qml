import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The now-playing surface over the shell: the body inside its frame, the
// collapse button and Escape, over the backdrop of what plays.
Item {
    id: screen
    objectName: "nowPlayingScreen"
    property AppShellState shellState: null
    property bool compactWide: false
    property bool miniPlayer: false
    property bool closable: true
    // The hosting sheet's expansion, 0 (collapsed) to 1 (open), or none.
    property var sheetProgress: undefined
    // Fully open in the compact-wide page, the shell's own backdrop shows
    // through: this one paints neither its surface nor its artwork.
    readonly property bool shellBackdropActive: compactWide
        && (typeof sheetProgress === "number" ? sheetProgress : 0) >= 1.0
    readonly property bool paintSurface: !shellBackdropActive
    // The host pauses the screen's running motion while it is hidden.
    property bool animationsActive: true
    property NowPlayingBodyModel body: null
    readonly property bool hasContent: body !== null && body.content.hasContent === true

    Component.onCompleted: {
        if (shellState !== null)
            body = shellState.createNowPlayingBody(screen, compactWide, miniPlayer)
    }
    Binding { target: screen.body; property: "reducedMotion"; value: Theme.reduceMotion; when: screen.body !== null }
    Binding { target: screen.body; property: "animationsActive"; value: screen.animationsActive; when: screen.body !== null }

    // The backdrop around the body: what plays, its cover or station art.
    readonly property nowPlayingContent content: body !== null ? body.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    NowPlayingBackdrop {
        id: backdrop
        anchors.fill: parent
        paintSurface: screen.paintSurface
        reducedMotion: Theme.reduceMotion
        model: PlayerScreens.createNowPlayingBackdrop(screen)
        Binding { target: backdrop.model; property: "theme"; value: Theme.data; when: backdrop.model !== null }
        Binding { target: backdrop.model; property: "hasPlayback"; value: screen.hasContent; when: backdrop.model !== null }
        Binding {
            target: backdrop.model; property: "coverArtId"; when: backdrop.model !== null
            value: screen.content.radio === true ? "" : (screen.content.coverArtId || "")
        }
        Binding { target: backdrop.model; property: "artUrl"; value: screen.content.artworkUrl || ""; when: backdrop.model !== null }
        Binding {
            target: backdrop.model; property: "coverArtRevision"; when: backdrop.model !== null
            value: screen.content.radio === true ? 0 : (screen.content.coverArtRevision || 0)
        }

        NowPlayingBody {
            id: bodyView
            anchors.fill: parent
            shellState: screen.shellState
            model: screen.body
            backdropModel: backdrop.model
        }
    }

    TarloTooltip {
        visible: screen.closable
        anchors.top: parent.top
        anchors.topMargin: 6
        anchors.right: parent.right
        anchors.rightMargin: 8
        message: "Close"
        z: 10
        TarloIconButton {
            objectName: "nowPlayingCloseButton"
            width: 40
            height: 40
            Accessible.name: "Close"
            contentItem: ShellIcon {
                name: "expand_more"
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                size: 20
                color: Theme.colors.onSecondaryContainer
            }
            background: Rectangle { radius: 20; color: Theme.colors.secondaryContainer }
            onClicked: if (screen.body !== null) screen.body.close()
        }
    }

    // The full-screen lyrics page over the screen, for the song it was opened for.
    property string lyricsSongId: ""
    property string lyricsTitle: ""
    Connections {
        target: screen.body
        function onFullscreenLyricsRequested(songId, title) {
            screen.lyricsTitle = title
            screen.lyricsSongId = songId
        }
    }
    Loader {
        anchors.fill: parent
        z: 30
        active: screen.lyricsSongId !== ""
        sourceComponent: NowPlayingFullscreenLyrics {
            shellState: screen.shellState
            model: screen.body
            songId: screen.lyricsSongId
            title: screen.lyricsTitle
            onCloseRequested: screen.lyricsSongId = ""
        }
    }

    // The speed and pitch quick panel its tile and info cell ask for.
    Item {
        id: speedAnchor
        anchors.centerIn: parent
        width: 1
        height: 1
    }
    PlaybackSpeedPitchQuickPanel {
        id: speedPanel
    }
    Connections {
        target: screen.body
        function onSpeedPitchPanelRequested() {
            if (speedPanel.model === null && screen.shellState !== null)
                speedPanel.model = screen.shellState.createPlaybackSpeedQuickButton(speedPanel)
            // Beside the cell that asked; from the settings sheet (closing
            // as it asks), at the centre.
            const source = bodyView.panelSource
            speedPanel.openAt(source !== null && source.visible ? source : speedAnchor)
        }
    }

    Shortcut {
        enabled: screen.closable && screen.visible
        sequence: "Escape"
        autoRepeat: true
        // The body's own sheet and panels go first, then the screen.
        onActivated: if (screen.body !== null && !screen.body.dismissInternalOverlays()) screen.body.close()
    }
}
