import QtQuick
import Tarlo 1.0

// The volume under the transport when the screen's embedded-volume option
// is on: live changes saved 250 ms after the last, the end of a drag and
// the mute button at once. `shellState` is the AppShellState.
Item {
    id: control
    property var shellState: null
    readonly property var volumeModel: shellState !== null ? shellState.createPlaybackVolume(control) : null
    implicitHeight: 44

    DesktopVolumeSlider {
        key: "desktopMiniPlayerVolumeSlider"
        width: control.width
        height: 44
        compact: true
        fillWidth: true
        value: control.volumeModel !== null ? control.volumeModel.volume : 1
        onLiveChange: function(value) { if (control.volumeModel !== null) control.volumeModel.setLive(value) }
        onChangeEnd: function(value) { if (control.volumeModel !== null) control.volumeModel.setSettled(value) }
        onMuteToggle: if (control.volumeModel !== null) control.volumeModel.toggleMute()
    }
}
