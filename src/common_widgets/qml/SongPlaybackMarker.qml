import QtQuick
import Tarlo 1.0

// The playing marker of a song row: the equalizer icon for the current song, a
// spinner while it loads, nothing (no size) otherwise.
Item {
    id: marker
    property int playbackState: SongPlayback.SongPlaybackIndicatorState.inactive
    property real size: 18
    readonly property bool shown: playbackState === SongPlayback.SongPlaybackIndicatorState.current || playbackState === SongPlayback.SongPlaybackIndicatorState.loading

    implicitWidth: shown ? size : 0
    implicitHeight: shown ? size : 0
    width: implicitWidth
    height: implicitHeight

    // The icon and the spinner are made only while shown: most rows never play.
    Item {
        objectName: "songPlaybackEqualizer"
        visible: marker.playbackState === SongPlayback.SongPlaybackIndicatorState.current
        anchors.fill: parent
        Loader {
            active: parent.visible
            anchors.fill: parent
            sourceComponent: ShellIcon {
                objectName: "songPlaybackEqualizerIcon"
                name: "graphic_eq_rounded"
                size: marker.size
                color: Theme.colors.primary
            }
        }
    }

    Item {
        objectName: "songPlaybackSpinner"
        visible: marker.playbackState === SongPlayback.SongPlaybackIndicatorState.loading
        anchors.fill: parent
        Loader {
            active: parent.visible
            anchors.fill: parent
            sourceComponent: Canvas {
                id: spinner
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 2
                    ctx.strokeStyle = Theme.colors.primary
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, Math.max(0, width / 2 - 1), 0, Math.PI * 1.5)
                    ctx.stroke()
                }
                RotationAnimator on rotation {
                    running: !Theme.reduceMotion
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                }
            }
        }
    }
}
