import QtQuick
import Tarlo 1.0

// The seek bar's place in the now-playing body: the seek bar over its own
// view-model, the one piece of the body that follows the position ticks.
Item {
    id: slot
    objectName: "nowPlayingSeekBarSlot"
    property AppShellState shellState: null
    readonly property var seekModel: shellState !== null ? shellState.createNowPlayingSeekBar(slot) : null
    implicitHeight: bar.implicitHeight
    height: implicitHeight
    NowPlayingSeekBar {
        id: bar
        objectName: "nowPlayingSeekBar"
        anchors.left: parent.left
        anchors.right: parent.right
        model: slot.seekModel
    }
}
