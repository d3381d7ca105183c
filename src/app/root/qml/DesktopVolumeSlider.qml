import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The volume of the desktop players: a mute button, then a slider with a
// percentage. It reports live changes while dragging and the final value at
// the end of a change.
Row {
    id: volume
    property string key: ""
    property real value: 1
    property bool compact: false
    property bool fillWidth: false
    property bool fixedButton: false
    property string sliderLabel: "Playback volume"
    property string muteLabel: "Mute Playback"
    property string unmuteLabel: "Unmute Playback"
    signal liveChange(real value)
    signal changeEnd(real value)
    signal muteToggle()
    spacing: 4

    PlayerIconButton {
        key: volume.key + "Mute"
        size: volume.fixedButton ? 36 : 32
        glyphSize: volume.compact ? 18 : 20
        glyph: volume.value <= 0.01 ? "\u00D7" : volume.value < 0.5 ? "\u25C1" : "\u25C1)"
        message: volume.value > 0.001 ? volume.muteLabel : volume.unmuteLabel
        anchors.verticalCenter: parent.verticalCenter
        onPressed: volume.muteToggle()
    }
    Slider {
        id: slider
        objectName: volume.key
        anchors.verticalCenter: parent.verticalCenter
        width: volume.fillWidth ? Math.max(0, volume.width - 80) : (volume.compact ? 140 : 188)
        from: 0
        to: 1
        value: volume.value
        Accessible.name: volume.sliderLabel
        onMoved: volume.liveChange(value)
        onPressedChanged: if (!pressed) volume.changeEnd(value)
    }
    TabularText {
        anchors.verticalCenter: parent.verticalCenter
        text: Math.round(volume.value * 100) + "%"
        font.pixelSize: 12
        color: Theme.colors.onSurfaceVariant
    }
}
