import QtQuick
import Tarlo 1.0

// The transport row: previous, play/pause, next and repeat between the mix
// and quick buttons, and the volume where the width allows; for a station
// only the equalizer slot, play/pause and "Stop Radio". The row tells the
// body after the frame whether its quick buttons fit.
Item {
    id: transport
    objectName: "nowPlayingTransport"
    property NowPlayingBodyModel model: null
    property AppShellState shellState: null
    property bool compact: false
    property bool largePlayButton: false
    property bool volumeAllowed: false
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    readonly property bool radio: content.radio === true
    readonly property var equalizerModel: {
        if (shellState === null)
            return null
        const made = shellState.createEqualizerQuickButton(transport)
        made.keepSpace = true
        return made
    }
    readonly property var speedModel: shellState !== null ? shellState.createPlaybackSpeedQuickButton(transport) : null
    readonly property nowPlayingTransportLayout row: model !== null
        ? model.transportLayout(width, compact, volumeAllowed, largePlayButton) : noRow
    // The row before there is a model.
    property nowPlayingTransportLayout noRow
    readonly property real buttonSize: row.density === -2 ? 36 : row.density === -1 ? 40 : 44
    readonly property real gap: row.gap || 0
    implicitHeight: playButton.height
    height: implicitHeight

    onRowChanged: report()
    onRadioChanged: report()
    Component.onCompleted: report()
    function report() {
        if (model !== null)
            model.reportQuickButtonsInline(radio ? true : row.quickButtonsInline === true)
    }

    Row {
        anchors.centerIn: parent
        // The main buttons' gap sits only between mix, previous, play, next
        // and repeat; a station's row has gaps of its own.
        spacing: 0

        // The equalizer slot keeps its place when the engine has no equalizer.
        Item {
            objectName: "nowPlayingEqualizerSlot"
            visible: transport.radio || transport.row.quickButtonsInline === true
            width: transport.radio ? 56 : equalizer.width
            height: equalizer.height
            anchors.verticalCenter: parent.verticalCenter
            EqualizerQuickButton {
                id: equalizer
                anchors.centerIn: parent
                key: "nowPlayingEqualizerButton"
                model: transport.equalizerModel
                shellState: transport.shellState
                size: transport.radio ? (transport.compact ? 28 : 32) : 24
                tight: !transport.radio && transport.row.tight === true
                density: transport.radio ? (transport.compact ? -2 : 0) : (transport.row.density || 0)
            }
        }
        PlayerIconButton {
            key: "nowPlayingMixButton"
            visible: !transport.radio
            size: transport.buttonSize
            icon: "explore"
            message: transport.model !== null ? transport.model.mix.tooltip : ""
            buttonEnabled: transport.model !== null && transport.model.mix.enabled
            active: transport.model !== null && transport.model.mix.active
            busy: transport.model !== null && transport.model.mix.refilling
            // Unavailable: the secondary ink at 42 %.
            glyphOpacity: transport.model !== null && transport.model.mix.unavailable ? 0.42 : 1
            inkColor: transport.model !== null && transport.model.mix.unavailable ? Theme.colors.onSurfaceVariant
                                                                                  : Theme.colors.onSurface
            opacity: buttonEnabled ? 1 : 0.42
            anchors.verticalCenter: parent.verticalCenter
            onPressed: transport.model.pressMix()
        }
        Item { width: transport.gap; height: 1; visible: !transport.radio }
        PlayerIconButton {
            key: "nowPlayingPreviousButton"
            visible: !transport.radio
            size: transport.buttonSize
            glyphSize: transport.row.skipIconSize || 32
            icon: "skip_previous"
            message: "Previous"
            anchors.verticalCenter: parent.verticalCenter
            onPressed: transport.model.previous()
        }
        // Radio: the gap between the equalizer slot and play/pause.
        Item {
            objectName: "nowPlayingRadioGapBefore"
            visible: transport.radio
            width: transport.compact ? 10 : 16
            height: 1
        }
        Item { width: transport.gap; height: 1; visible: !transport.radio }
        TarloTooltip {
            id: playButton
            message: transport.content.playTooltip || "Play"
            width: play.width
            height: play.height
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                id: play
                objectName: "nowPlayingPlayPauseButton"
                readonly property real inset: transport.row.playInset || 16
                readonly property real icon: transport.row.playIconSize || 36
                width: icon + 2 * inset
                height: width
                radius: width / 2
                // White controls: a white disc with the on-accent ink and the white-control edge.
                readonly property bool white: Theme.data ? Theme.data.whiteControls : false
                readonly property color ink: Theme.colors.onAccent
                color: white ? "white" : Theme.colors.primary
                border.width: Theme.data && Theme.data.hasControlEdge ? 1 : 0
                border.color: Theme.colors.controlEdge
                Accessible.role: Accessible.Button
                Accessible.name: playButton.message
                ShellIcon {
                    anchors.centerIn: parent
                    visible: transport.content.loading !== true
                    name: transport.content.playing ? "pause" : "play_arrow"
                    size: play.icon
                    color: play.ink
                }
                TarloBusyIndicator {
                    objectName: "remote-playback-loading-indicator"
                    visible: transport.content.loading === true
                    running: visible
                    anchors.centerIn: parent
                    width: play.icon
                    height: play.icon
                    padding: 0
                    strokeWidth: 2.4
                    color: play.ink
                    Accessible.name: "Loading…"
                }
                TapHandler { onTapped: transport.model.togglePlayPause() }
            }
        }
        Item { width: transport.gap; height: 1; visible: !transport.radio }
        PlayerIconButton {
            key: "nowPlayingNextButton"
            visible: !transport.radio
            size: transport.buttonSize
            glyphSize: transport.row.skipIconSize || 32
            icon: "skip_next"
            message: "Next"
            anchors.verticalCenter: parent.verticalCenter
            onPressed: transport.model.next()
        }
        Item { width: transport.gap; height: 1; visible: !transport.radio }
        PlayerIconButton {
            key: "nowPlayingRepeatButton"
            visible: !transport.radio
            size: transport.buttonSize
            icon: transport.content.repeatIcon || "repeat"
            message: transport.content.repeatLabel || "Repeat Off"
            active: transport.content.repeatActive === true
            anchors.verticalCenter: parent.verticalCenter
            onPressed: transport.model.cycleRepeat()
        }
        PlaybackSpeedQuickButton {
            key: "nowPlayingSpeedButton"
            visible: !transport.radio && transport.row.quickButtonsInline === true
            model: transport.speedModel
            tight: transport.row.tight === true
            density: transport.row.density || 0
            anchors.verticalCenter: parent.verticalCenter
        }
        Item {
            objectName: "nowPlayingRadioGapAfter"
            visible: transport.radio
            width: transport.compact ? 10 : 16
            height: 1
        }
        Item {
            objectName: "nowPlayingStopRadioSlot"
            visible: transport.radio
            width: 56
            height: stopRadio.height
            anchors.verticalCenter: parent.verticalCenter
            PlayerIconButton {
                id: stopRadio
                key: "nowPlayingStopRadioButton"
                anchors.centerIn: parent
                size: 48
                glyphSize: transport.compact ? 28 : 32
                icon: "stop"
                message: "Stop Radio"
                onPressed: transport.model.stopRadio()
            }
        }
        Item {
            width: transport.compact ? 6 : 10
            height: 1
            visible: !transport.radio && transport.row.volumeShown === true
        }
        DesktopVolumeSlider {
            key: "nowPlayingDesktopVolumeSlider"
            objectName: "nowPlayingDesktopVolumeSlider"
            visible: !transport.radio && transport.row.volumeShown === true
            compact: transport.compact
            anchors.verticalCenter: parent.verticalCenter
            value: transport.shellState !== null ? transport.shellState.miniPlayer.volume : 1
            onLiveChange: (v) => transport.shellState.miniPlayer.setVolumeLive(v)
            onChangeEnd: (v) => transport.shellState.miniPlayer.setVolumeSettled(v, "desktop_now_playing_settle")
            onMuteToggle: transport.shellState.miniPlayer.toggleMute("desktop_now_playing_icon")
        }
    }
}
