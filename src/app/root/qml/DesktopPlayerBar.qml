import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Window
import Tarlo 1.0

// The desktop player bar: artwork and titles on the left, the progress and
// transport in the centre, the actions and volume on the right. Below 700
// px it shows nothing. Decisions come from the bar's model; only the
// progress row follows position ticks.
Rectangle {
    id: bar
    objectName: "desktopPlayerBar"
    property DesktopPlayerBarModel model: null
    property AppShellState shellState: null
    // The nearest page stack: the station artwork's viewer goes on it.
    required property ShellPageStack navigator
    // The queue control: it takes the focus back when the queue closes.
    readonly property Item queueButton: queueControl.button
    readonly property playerBarView v: model !== null ? model.view : noModel
    // What the bar shows before it has a model: the empty view.
    property playerBarView noModel
    // The Track Info button: the shell opens the dialog.
    signal mediaInfoPressed()
    // The quick buttons: the host opens their panels at the pressed control.
    signal equalizerPressed(Item anchor)
    signal speedPressed(Item anchor)
    readonly property DesktopPlaybackProgressState progress: model !== null ? model.progress : null
    readonly property font labelFont: Qt.font({ family: Theme.data ? Theme.data.fontFamily : "Inter", pixelSize: 12 })
    color: Theme.colors.surfaceContainerLow
    implicitHeight: 88
    readonly property real windowHeight: Window.window ? Window.window.height : 800
    function report() {
        if (model !== null) {
            model.width = width
            model.windowHeight = windowHeight
        }
    }
    onWidthChanged: report()
    onWindowHeightChanged: report()
    onModelChanged: report()

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: Theme.colors.outlineVariant
    }

    Item {
        id: content
        objectName: "desktopPlayerBarContent"
        visible: bar.v.shown === true
        anchors.fill: parent
        anchors.leftMargin: bar.v.insetLeft || 0
        anchors.rightMargin: bar.v.insetRight || 0
        anchors.topMargin: 4
        anchors.bottomMargin: 4

        // Left: artwork and the title block.
        Row {
            id: left
            objectName: "desktopPlayerLeft"
            width: bar.v.leftWidth || 0
            height: parent.height
            spacing: bar.v.artGap || 8
            Item {
                width: bar.v.artSize || 48
                height: width
                anchors.verticalCenter: parent.verticalCenter
                CompactPlaybackArt {
                    id: barArt
                    objectName: "desktopPlayerArtwork"
                    visible: bar.v.hasItem === true
                    size: parent.width
                    coverArtId: bar.v.coverArtId || ""
                    artworkUrl: bar.v.artworkUrl || ""
                    isExternalSource: bar.v.external === true
                    MouseArea {
                        anchors.fill: parent
                        // A song opens its album; a station with artwork shows it full size.
                        enabled: bar.v.hasItem === true && (bar.v.radio !== true || (bar.v.artworkUrl || "") !== "")
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: {
                            if (bar.v.radio === true) {
                                const url = bar.v.artworkUrl || ""
                                if (url !== "")
                                    bar.navigator.pushPage(artViewer, { url: url }, ShellPageStack.Motion.Viewer, bar, null)
                            } else {
                                bar.model.artworkPressed()
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "desktopPlayerArtworkEmpty"
                    visible: bar.v.hasItem !== true
                    anchors.fill: parent
                    // The same corners as the artwork it stands in for.
                    radius: barArt.radius
                    color: Theme.colors.surfaceContainerHigh
                    ShellIcon {
                        anchors.centerIn: parent
                        name: "music_note"
                        color: Theme.colors.onSurfaceVariant
                        size: parent.height * 0.45
                    }
                }
            }
            PointerHover {
                id: titleHover
                objectName: "desktopPlayerTitleHover"
                width: titleBlock.width
                height: titleBlock.height
                anchors.verticalCenter: parent.verticalCenter
                Column {
                    id: titleBlock
                    width: bar.v.titleWidth || 154
                    MarqueeText {
                        objectName: "desktopPlayerTitle"
                        width: parent.width
                        height: implicitHeight
                        text: bar.v.title || ""
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        font.weight: Font.Bold
                        font.pixelSize: 14
                        color: bar.v.titleLink && !bar.v.radio ? Theme.colors.primary : Theme.colors.onSurface
                        repeatCount: titleHover.hovered ? 0 : 4
                        MouseArea {
                            objectName: "desktopPlayerTitleLink"
                            anchors.fill: parent
                            enabled: bar.v.titleLink === true
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: bar.model.titlePressed()
                        }
                    }
                    MarqueeText {
                        objectName: "desktopPlayerArtist"
                        width: parent.width
                        height: implicitHeight
                        text: bar.v.artist || ""
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        font.weight: Font.Medium
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                        scrolling: titleHover.hovered
                        visible: bar.v.artistNames.length === 0
                        MouseArea {
                            objectName: "desktopPlayerArtistLink"
                            anchors.fill: parent
                            enabled: bar.v.artistLink === true
                            cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                            onClicked: bar.model.artistPressed()
                        }
                    }
                    // A station's artists: each name searches the library.
                    Flow {
                        objectName: "desktopPlayerArtistNames"
                        visible: bar.v.artistNames.length > 0
                        width: parent.width
                        height: bar.v.tallHeight ? implicitHeight : Math.min(implicitHeight, 16)
                        clip: true
                        Repeater {
                            model: bar.v.artistNames
                            Text {
                                objectName: "desktopPlayerArtistName" + index
                                text: modelData + (index < (bar.v.artistNames.length - 1) ? ", " : "")
                                textFormat: Text.PlainText
                                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                                font.weight: Font.Medium
                                font.pixelSize: 12
                                color: Theme.colors.onSurfaceVariant
                                MouseArea {
                                    anchors.fill: parent
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: bar.model.artistNamePressed(modelData)
                                }
                            }
                        }
                    }
                    RemoteSourceIndicator {
                        objectName: "desktopPlayerRemoteBadge"
                        visible: bar.v.external === true
                        variant: RemoteSource.RemoteSourceIndicatorVariant.inline_
                    }
                }
            }
        }

        // Centre: progress over the transport row.
        Column {
            id: centre
            objectName: "desktopPlayerCentre"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(bar.v.centreMaxWidth || 280,
                            Math.max(0, content.width - left.width - right.width))
            spacing: 1

            DesktopPlaybackProgress {
                id: progressRow
                width: parent.width
                height: implicitHeight
                labelFont: bar.labelFont
                elapsedText: bar.progress !== null ? bar.progress.elapsedText : "--:--"
                totalText: bar.progress !== null ? bar.progress.totalText : "--:--"
                live: bar.progress !== null && bar.progress.live
                control: progressControl
            }
            Item {
                id: progressControl
                implicitHeight: 16
                height: 16
                TarloSlider {
                    id: seek
                    objectName: "desktopPlayerSeekSlider"
                    visible: bar.progress !== null && bar.progress.seekable
                    anchors.fill: parent
                    from: 0
                    to: bar.progress !== null ? bar.progress.maximum : 1
                    currentValue: bar.progress !== null ? bar.progress.value : 0
                    // What is buffered ahead of the played range.
                    secondaryValue: bar.progress !== null && bar.progress.secondaryValue >= 0
                                    ? bar.progress.secondaryValue : from - 1
                    padding: 0
                    // A thin line: the track, what is buffered ahead of the
                    // playhead, the played range, and a small thumb.
                    background: Item {
                        x: seek.leftPadding
                        y: seek.topPadding + seek.availableHeight / 2 - height / 2
                        width: seek.availableWidth
                        height: 2.5
                        AheadRangeTrack {
                            objectName: "desktopPlayerSeekAheadRange"
                            anchors.fill: parent
                            readonly property bool buffered: seek.secondaryValue >= seek.from
                            aheadStart: 0
                            aheadEnd: buffered ? seek.secondaryValue : 0
                            maxValue: seek.to
                            value: seek.value
                            rightToLeft: seek.mirrored
                            trackColor: Theme.colors.surfaceContainerHighest
                            aheadColor: seek.secondaryColor
                            trackHeight: parent.height
                        }
                        Rectangle {
                            x: seek.mirrored ? parent.width - width : 0
                            width: seek.position * parent.width
                            height: parent.height
                            radius: height / 2
                            color: Theme.colors.primary
                        }
                    }
                    handle: Item {
                        x: seek.leftPadding + seek.visualPosition * seek.availableWidth - width / 2
                        y: seek.topPadding + seek.availableHeight / 2 - height / 2
                        width: 16
                        height: 16
                        Rectangle {
                            objectName: "desktopPlayerSeekOverlay"
                            anchors.fill: parent
                            radius: 8
                            color: Qt.alpha(Theme.colors.primary, seek.pressed ? 0.16 : 0.08)
                            visible: seek.pressed || seek.hovered
                        }
                        Rectangle {
                            objectName: "desktopPlayerSeekThumb"
                            anchors.centerIn: parent
                            width: 8
                            height: 8
                            radius: 4
                            color: Theme.colors.primary
                        }
                    }
                    onPressedChanged: {
                        if (pressed)
                            bar.progress.dragStarted(value)
                        else
                            bar.progress.dragEnded(value)
                    }
                    onMoved: bar.progress.dragChanged(value)
                }
                // Not seekable (a station, a song without a duration): the
                // shell's live line, moving while a station buffers.
                LivePlaybackProgressBar {
                    objectName: "desktopPlayerProgressLine"
                    visible: bar.progress !== null && !bar.progress.seekable
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    shellState: bar.shellState
                    live: bar.v.radio === true
                }
            }

            Row {
                objectName: "desktopPlayerTransport"
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                PlayerIconButton {
                    id: equalizerControl
                    key: "desktopPlayerEqualizerButton"
                    visible: bar.v.equalizerShown === true
                    icon: "equalizer"
                    buttonEnabled: bar.v.equalizerEnabled === true
                    message: bar.v.equalizerTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.equalizerPressed(equalizerControl.button)
                }
                PlayerIconButton {
                    key: "desktopPlayerInstantMixButton"
                    visible: bar.v.mixShown === true
                    icon: bar.v.mixIcon || "explore_outlined"
                    active: bar.v.mixActive === true
                    busy: bar.v.mixLoading === true
                    buttonEnabled: bar.v.mixEnabled === true
                    message: bar.v.mixTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.model.toggleInstantMix()
                }
                PlayerIconButton {
                    key: "desktopPlayerPreviousButton"
                    visible: bar.v.previousShown === true
                    icon: "skip_previous"
                    buttonEnabled: bar.v.previousEnabled === true
                    message: bar.v.previousTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.model.previous()
                }
                PlayerIconButton {
                    key: "desktopPlayerPlayPauseButton"
                    size: bar.v.playSize || 44
                    glyphSize: 24
                    filled: true
                    busy: bar.v.playBusy === true
                    icon: bar.v.playing ? "pause" : "play_arrow"
                    buttonEnabled: bar.v.playEnabled === true
                    message: bar.v.playTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.model.playPause()
                }
                PlayerIconButton {
                    key: "desktopPlayerNextButton"
                    icon: bar.v.nextIsStop ? "stop" : "skip_next"
                    buttonEnabled: bar.v.nextEnabled === true
                    message: bar.v.nextTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.model.next()
                }
                PlayerIconButton {
                    key: "desktopPlayerRepeatButton"
                    visible: bar.v.repeatShown === true
                    icon: bar.v.repeatIcon || "repeat"
                    active: bar.v.repeatActive === true
                    buttonEnabled: bar.v.repeatEnabled === true
                    message: bar.v.repeatTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.model.cycleRepeat()
                }
                PlayerIconButton {
                    id: speedControl
                    key: "desktopPlayerSpeedButton"
                    visible: bar.v.speedShown === true
                    icon: "speed"
                    buttonEnabled: bar.v.speedEnabled === true
                    message: bar.v.speedTooltip || ""
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: bar.speedPressed(speedControl.button)
                }
            }
        }

        // Right: the actions over the volume.
        Column {
            id: right
            objectName: "desktopPlayerRight"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: bar.v.rightWidth || 228
            Row {
                anchors.right: parent.right
                // A song whose like is unavailable: its press still says why,
                // while assistive technology hears one disabled button.
                RemoteLikeSemantics {
                    objectName: "desktopPlayerFavoriteSemantics"
                    active: bar.v.favoriteEnabled === true && bar.v.favoriteAccessible !== true
                    PlayerIconButton {
                        key: "desktopPlayerFavoriteButton"
                        size: bar.v.playSize || 44
                        icon: bar.v.liked ? "favorite" : "favorite_border"
                        active: bar.v.liked === true
                        glyphOpacity: bar.v.likeUnavailable ? 0.38 : 1
                        buttonEnabled: bar.v.favoriteEnabled === true
                        message: bar.v.favoriteTooltip || ""
                        onPressed: bar.model.toggleLike()
                    }
                }
                PlayerIconButton {
                    key: "desktopPlayerLyricsButton"
                    size: bar.v.playSize || 44
                    icon: "lyrics"
                    active: bar.v.lyricsActive === true
                    buttonEnabled: bar.v.lyricsEnabled === true
                    message: bar.v.lyricsTooltip || ""
                    onPressed: bar.model.pressLyrics()
                }
                QueueShuffleBadge {
                    shuffleOn: bar.v.queueShuffle === true
                    PlayerIconButton {
                        id: queueControl
                        key: "desktopQueueButton"
                        size: bar.v.playSize || 44
                        icon: "queue_music"
                        buttonEnabled: bar.v.queueEnabled === true
                        message: bar.v.queueTooltip || ""
                        accessibleName: bar.v.queueAccessible || ""
                        onPressed: bar.model.pressQueue()
                    }
                }
                PlayerIconButton {
                    key: "desktopPlayerMediaInfoButton"
                    size: bar.v.playSize || 44
                    icon: "info_outline"
                    buttonEnabled: bar.v.mediaInfoEnabled === true
                    message: bar.v.mediaInfoTooltip || ""
                    accessibleName: "Track Info"
                    onPressed: bar.mediaInfoPressed()
                }
                PlayerIconButton {
                    key: "desktopPlayerMiniPlayerButton"
                    size: bar.v.playSize || 44
                    icon: "picture_in_picture"
                    message: bar.v.miniPlayerTooltip || "Open Mini Player"
                    onPressed: bar.model.openMiniPlayer()
                }
            }
            DesktopVolumeSlider {
                key: "desktopPlayerVolumeSlider"
                anchors.right: parent.right
                compact: bar.v.compactVolume === true
                fixedButton: bar.v.shortHeight === true
                value: bar.model !== null ? bar.model.volume : 1
                onLiveChange: function(value) { bar.model.setVolumeLive(value) }
                onChangeEnd: function(value) { bar.model.setVolumeSettled(value) }
                onMuteToggle: bar.model.toggleMute()
            }
        }
    }

    // A station's artwork at full size over the whole window; a tap or a
    // fling closes it.
    Component {
        id: artViewer
        RemoteArtViewerScreen {
            onCloseRequested: bar.navigator.popPage()
        }
    }
}
