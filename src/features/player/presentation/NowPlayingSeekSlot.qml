import QtQuick
import Tarlo 1.0

// The seek bar's place in the now-playing body: the shell's progress line
// until the seek bar of the now-playing screens takes it.
Item {
    id: slot
    objectName: "nowPlayingSeekBarSlot"
    property AppShellState shellState: null
    implicitHeight: 24
    height: implicitHeight
    LivePlaybackProgressBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        shellState: slot.shellState
    }
}
