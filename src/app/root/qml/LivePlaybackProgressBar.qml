import QtQuick
import Tarlo 1.0

// The thin progress line of the player surfaces: a fraction of the song, or
// for a live stream a moving segment while it loads and nothing while it plays.
Item {
    id: bar
    property AppShellState shellState: null
    property bool live: false
    property LivePlaybackProgress progress: null
    readonly property bool indeterminate: progress !== null && progress.indeterminate
    readonly property real value: progress !== null ? progress.value : 0
    implicitHeight: 3
    clip: true

    onShellStateChanged: {
        if (progress === null && shellState !== null)
            progress = shellState.createLiveProgress(bar)
    }
    Component.onCompleted: if (progress === null && shellState !== null) progress = shellState.createLiveProgress(bar)
    Binding { target: bar.progress; property: "live"; value: bar.live; when: bar.progress !== null }

    Rectangle {
        objectName: "liveProgressTrack"
        anchors.fill: parent
        color: Qt.alpha(Theme.colors.primary, 0.12)
    }
    Rectangle {
        objectName: "liveProgressValue"
        visible: !bar.indeterminate
        height: parent.height
        width: parent.width * bar.value
        color: Theme.colors.primary
    }
    Rectangle {
        id: segment
        objectName: "liveProgressSegment"
        visible: bar.indeterminate
        height: parent.height
        width: parent.width * 0.3
        color: Theme.colors.primary
        NumberAnimation on x {
            running: bar.indeterminate && bar.visible
            loops: Animation.Infinite
            from: -segment.width
            to: bar.width
            duration: 1500
        }
    }
}
