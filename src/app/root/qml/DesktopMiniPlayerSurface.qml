import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The Mini Player: the embedded now-playing view when the window holds it,
// the compact playback layout when not, an empty state when nothing plays
// and a notice below 560 x 360. Two floating buttons keep the window on top
// and return to Desktop View.
Rectangle {
    id: surface
    property DesktopMiniPlayerModel model: null
    property AppShellState shellState: null
    // The nearest page stack: the queue and the lyrics go on it.
    required property ShellPageStack navigator
    readonly property miniPlayerView v: model !== null ? model.view : noModel
    // What the surface shows before it has a model: the empty view.
    property miniPlayerView noModel
    readonly property DesktopPlaybackProgressState progress: model !== null ? model.progress : null
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"
    objectName: v.content === "undersized" ? "desktopMiniPlayerUndersized" : "desktopMiniPlayerSurface"
    color: Theme.colors.pageBackground
    function report() {
        if (model !== null) {
            model.width = width
            model.height = height
        }
    }
    onWidthChanged: report()
    onHeightChanged: report()
    onModelChanged: report()
    // Its pages show what this surface shows: they go with it.
    Component.onDestruction: navigator.dropPagesOf(surface)

    // The embedded now-playing screen in its compact-wide form, with the
    // Mini Player's volume under the transport.
    Item {
        objectName: "desktopMiniPlayerNowPlaying"
        visible: surface.v.content === "nowPlaying"
        width: Math.min(surface.width, 1200)
        height: Math.min(surface.height, 720)
        anchors.centerIn: parent
        Loader {
            anchors.fill: parent
            active: parent.visible && surface.shellState !== null
            sourceComponent: NowPlayingScreen {
                shellState: surface.shellState
                compactWide: true
                miniPlayer: true
                closable: false
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: surface.v.content === "compact"
        sourceComponent: tight
    }

    Component {
        id: tight
        Item {
            objectName: "desktopMiniPlayerTightPlayback"
            Row {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.topMargin: 56
                anchors.rightMargin: 16
                anchors.bottomMargin: 8
                spacing: 16
                CompactPlaybackArt {
                    anchors.verticalCenter: parent.verticalCenter
                    size: Math.max(48, Math.min(156, parent.height))
                    coverArtId: surface.v.coverArtId || ""
                    artworkUrl: surface.v.artworkUrl || ""
                    isExternalSource: surface.v.external === true
                    radioArt: surface.v.radio === true
                    stationName: surface.v.stationName || ""
                }
                PointerHover {
                    id: infoHover
                    objectName: "desktopMiniPlayerInfoHover"
                    width: info.width
                    height: info.height
                    anchors.verticalCenter: parent.verticalCenter
                    Column {
                        id: info
                        width: Math.min(720, infoHover.parent.width) - 156 - 16
                        spacing: 4
                        MarqueeText {
                            objectName: "desktopMiniPlayerTitle"
                            width: parent.width
                            height: implicitHeight
                            text: surface.v.title || ""
                            horizontalAlignment: Text.AlignHCenter
                            font.family: surface.fontFamily
                            font.weight: Font.Bold
                            font.pixelSize: 16
                            repeatCount: infoHover.hovered ? 0 : 4
                        }
                        MarqueeText {
                            objectName: "desktopMiniPlayerArtist"
                            width: parent.width
                            height: implicitHeight
                            text: surface.v.artist || ""
                            horizontalAlignment: Text.AlignHCenter
                            font.family: surface.fontFamily
                            font.pixelSize: 13
                            color: Theme.colors.onSurfaceVariant
                            scrolling: infoHover.hovered
                        }
                        RemoteSourceIndicator {
                            objectName: "desktopMiniPlayerRemoteBadge"
                            visible: surface.v.external === true
                            anchors.horizontalCenter: parent.horizontalCenter
                            variant: RemoteSource.RemoteSourceIndicatorVariant.inline_
                        }
                        // A station has no seek line: the live chip stands in its place.
                        Rectangle {
                            objectName: "desktopMiniPlayerLive"
                            visible: surface.v.radio === true
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: liveRow.implicitWidth + 24
                            height: liveRow.implicitHeight + 12
                            radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
                            color: Theme.colors.surfaceContainerHigh
                            Row {
                                id: liveRow
                                anchors.centerIn: parent
                                spacing: 6
                                ShellIcon {
                                    objectName: "desktopMiniPlayerLiveIcon"
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "podcasts"
                                    size: 16
                                    color: Theme.colors.primary
                                }
                                Text {
                                    objectName: "desktopMiniPlayerLiveLabel"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: "LIVE"
                                    textFormat: Text.PlainText
                                    color: Theme.colors.primary
                                    font.family: surface.fontFamily
                                    font.pixelSize: 12
                                    font.weight: Font.Bold
                                }
                            }
                        }
                        TarloSlider {
                            objectName: "desktopMiniPlayerSeekSlider"
                            visible: surface.v.radio !== true
                            width: parent.width
                            from: 0
                            to: surface.progress !== null ? surface.progress.maximum : 1
                            currentValue: surface.progress !== null ? surface.progress.value : 0
                            enabled: surface.progress !== null && surface.progress.seekable
                            onMoved: surface.progress.dragChanged(value)
                            onPressedChanged: if (!pressed) surface.progress.dragEnded(value)
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 8
                            PlayerIconButton {
                                key: "desktopMiniPlayerPreviousButton"
                                visible: surface.v.radio !== true
                                icon: "skip_previous"
                                message: "Previous"
                                anchors.verticalCenter: parent.verticalCenter
                                onPressed: surface.model.previous()
                            }
                            PlayerIconButton {
                                key: "desktopMiniPlayerPlayPauseButton"
                                size: 44
                                glyphSize: 22
                                filled: true
                                busy: surface.v.playBusy === true
                                icon: surface.v.playing ? "pause" : "play_arrow"
                                message: surface.v.playTooltip || ""
                                anchors.verticalCenter: parent.verticalCenter
                                onPressed: surface.model.playPause()
                            }
                            PlayerIconButton {
                                key: "desktopMiniPlayerNextButton"
                                icon: surface.v.radio ? "stop" : "skip_next"
                                message: surface.v.nextTooltip || ""
                                anchors.verticalCenter: parent.verticalCenter
                                onPressed: surface.model.next()
                            }
                            PlayerIconButton {
                                id: more
                                key: "desktopMiniPlayerMoreButton"
                                icon: "more_horiz"
                                message: "More Options"
                                anchors.verticalCenter: parent.verticalCenter
                                onPressed: {
                                    surface.menuButton = more
                                    menu.open()
                                }
                                TarloMenu {
                                    id: menu
                                    Repeater {
                                        model: surface.model !== null ? surface.model.menuEntries : []
                                        TarloMenuItem {
                                            required property miniPlayerMenuEntry modelData
                                            objectName: "desktopMiniPlayerMenu-" + modelData.name
                                            height: 48
                                            text: modelData.label
                                            iconName: modelData.icon
                                            active: modelData.active
                                            onTriggered: surface.model.runMenuAction(modelData.action)
                                        }
                                    }
                                }
                            }
                        }
                        DesktopVolumeSlider {
                            key: "desktopMiniPlayerVolumeSlider"
                            width: parent.width
                            height: 44
                            compact: true
                            fillWidth: true
                            value: surface.model !== null ? surface.model.volume : 1
                            onLiveChange: function(value) { surface.model.setVolumeLive(value) }
                            onChangeEnd: function(value) { surface.model.setVolumeSettled(value) }
                            onMuteToggle: surface.model.toggleMute()
                        }
                    }
                }
            }
        }
    }

    // Nothing playing: inside its insets, a note, what to do, and the volume.
    Item {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.topMargin: 56
        anchors.rightMargin: 24
        anchors.bottomMargin: 24
        visible: surface.v.content === "empty"
        Column {
            objectName: "desktopMiniPlayerEmptyState"
            anchors.centerIn: parent
            width: Math.min(520, parent.width)
            ShellIcon {
                objectName: "desktopMiniPlayerEmptyIcon"
                anchors.horizontalCenter: parent.horizontalCenter
                name: "music_note"
                size: 64
                color: Theme.colors.onSurfaceVariant
            }
            Item { width: 1; height: 14 }
            Text {
                objectName: "desktopMiniPlayerEmptyTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Nothing playing"
                textFormat: Text.PlainText
                font.family: surface.fontFamily
                font.weight: Font.Bold
                color: Theme.colors.onSurface
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "desktopMiniPlayerEmptyMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Return to Desktop View to choose something to play."
                textFormat: Text.PlainText
                font.family: surface.fontFamily
                color: Theme.colors.onSurfaceVariant
            }
            Item { width: 1; height: 20 }
            Item {
                objectName: "desktopMiniPlayerEmptyVolumeBox"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 280
                height: emptyVolume.height
                DesktopVolumeSlider {
                    id: emptyVolume
                    key: surface.v.content === "empty" ? "desktopMiniPlayerVolumeSlider" : ""
                    anchors.horizontalCenter: parent.horizontalCenter
                    value: surface.model !== null ? surface.model.volume : 1
                    onLiveChange: function(value) { surface.model.setVolumeLive(value) }
                    onChangeEnd: function(value) { surface.model.setVolumeSettled(value) }
                    onMuteToggle: surface.model.toggleMute()
                }
            }
        }
    }

    Column {
        objectName: "desktopMiniPlayerUndersizedNotice"
        visible: surface.v.content === "undersized"
        anchors.centerIn: parent
        width: parent.width - 40
        ShellIcon {
            objectName: "desktopMiniPlayerUndersizedIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "picture_in_picture"
            size: 32
            color: Theme.colors.onSurfaceVariant
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "desktopMiniPlayerUndersizedTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Mini Player Is Too Small"
            textFormat: Text.PlainText
            font.family: surface.fontFamily
            font.weight: Font.Bold
            color: Theme.colors.onSurface
        }
        Item { width: 1; height: 4 }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            maximumLineCount: 6
            elide: Text.ElideRight
            text: "Mini Player needs at least 560 by 360 logical pixels. Restoring its last valid size."
            textFormat: Text.PlainText
            font.family: surface.fontFamily
            color: Theme.colors.onSurfaceVariant
        }
    }

    // What the menu opens: the queue and lyrics pages pushed over the window,
    // the speed and pitch and equalizer panels beside the button of the menu;
    // the equalizer a navigation asks for where the display cannot hold
    // Desktop View is a full page pushed over the window too.
    property Item menuButton: null
    function panelAnchorItem() {
        return menuButton !== null && menuButton.visible ? menuButton : panelAnchor
    }
    Connections {
        target: surface.model
        function onPageRequested(page) {
            if (surface.shellState === null)
                return
            if (page === MiniPlayerMenu.MiniPlayerPage.queue) {
                surface.navigator.pushPage(queuePage, {}, ShellPageStack.Motion.Page, surface, null)
            } else if (page === MiniPlayerMenu.MiniPlayerPage.lyrics) {
                surface.navigator.pushPage(lyricsPage, {}, ShellPageStack.Motion.Page, surface, null)
            } else if (page === MiniPlayerMenu.MiniPlayerPage.equalizerScreen) {
                surface.navigator.pushPage(equalizerPage, {}, ShellPageStack.Motion.Page, surface,
                                           page => page.model.back())
            } else if (page === MiniPlayerMenu.MiniPlayerPage.speedPitch) {
                if (miniSpeed.model === null)
                    miniSpeed.model = surface.shellState.createPlaybackSpeedQuickButton(miniSpeed)
                miniSpeed.openAt(surface.panelAnchorItem())
            } else if (page === MiniPlayerMenu.MiniPlayerPage.equalizer) {
                if (miniEqualizer.model === null)
                    miniEqualizer.model = surface.shellState.createEqQuickControls(miniEqualizer)
                miniEqualizer.openAt(surface.panelAnchorItem())
            }
        }
    }
    Item {
        id: panelAnchor
        anchors.centerIn: parent
        width: 1
        height: 1
    }
    EqualizerQuickPanel { id: miniEqualizer }
    PlaybackSpeedPitchQuickPanel { id: miniSpeed }
    Component {
        id: lyricsPage
        NowPlayingLyricsScreen {
            shellState: surface.shellState
            songId: surface.v.currentSongId || ""
            onCloseRequested: surface.navigator.popPage()
        }
    }
    Component {
        id: queuePage
        Rectangle {
            objectName: "desktopMiniPlayerQueuePage"
            color: Theme.colors.pageBackground
            QueueScreen {
                anchors.fill: parent
                anchors.topMargin: 48
                shellState: surface.shellState
            }
            Rectangle {
                width: parent.width
                height: 48
                color: Theme.colors.surface
                TarloButton {
                    kind: "text"
                    objectName: "desktopMiniPlayerQueueBack"
                    width: 108
                    height: 40
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    flat: true
                    text: "Back"
                    onClicked: surface.navigator.popPage()
                }
            }
        }
    }
    // The equalizer page leaves through its own Back, back and Escape
    // included, so an open entry closes first and the edits it still holds
    // land before it goes.
    Component {
        id: equalizerPage
        EqualizerScreen {
            id: dialogEqualizer
            objectName: "desktopMiniPlayerEqualizerPage"
            model: EqualizerScreens.createEqualizerDialog(dialogEqualizer)
            Connections {
                target: EqualizerScreens
                function onDialogClosed(screen: QtObject) {
                    if (screen === dialogEqualizer && surface.navigator.currentPage === dialogEqualizer)
                        surface.navigator.popPage()
                }
            }
        }
    }

    Item {
        objectName: "miniPlayerFloatingWindowControlsFade"
        visible: surface.v.content !== "undersized"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: controls.width
        height: controls.height
        opacity: surface.v.overlayActive ? 0 : 1
        enabled: !surface.v.overlayActive
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120; easing.type: Easing.OutCubic } }
        Row {
            id: controls
            objectName: "miniPlayerFloatingWindowControls"
            spacing: 2
            PlayerIconButton {
                key: "miniPlayerAlwaysOnTop"
                size: 28
                glyphSize: 18
                windowControl: true
                icon: surface.v.alwaysOnTop ? "push_pin" : "push_pin_outlined"
                active: surface.v.alwaysOnTop === true
                buttonEnabled: surface.v.alwaysOnTopEnabled === true
                message: surface.v.alwaysOnTopTooltip || ""
                onPressed: surface.model.toggleAlwaysOnTop()
            }
            PlayerIconButton {
                key: "miniPlayerExitButton"
                size: 28
                glyphSize: 18
                windowControl: true
                icon: "open_in_full"
                buttonEnabled: surface.v.exitEnabled === true
                message: "Return to Desktop View"
                onPressed: surface.model.exitMiniPlayer()
            }
        }
    }
}
