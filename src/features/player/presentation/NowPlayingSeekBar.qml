import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The now-playing seek bar: the slider over the buffered part and the
// cached-ahead range, with the elapsed time and the duration under it. The
// model decides every value; a drag shows its own value, never the ticks.
Column {
    id: bar
    // A NowPlayingSeekBarModel.
    property var model: null
    property font labelFont: Qt.font({ pixelSize: 12 })
    // The slider's secondary active colour: the buffered part and the range cached ahead.
    readonly property color secondaryColor: Qt.tint(Theme.colors.surfaceContainerHighest,
                                                    Qt.alpha(Theme.colors.primary, 0.16))
    spacing: 2

    Item {
        objectName: "nowPlayingSeekBarTrackArea"
        width: bar.width
        height: 28
        Accessible.role: Accessible.Slider
        Accessible.name: bar.model !== null ? bar.model.accessibleValue : ""
        Accessible.onIncreaseAction: if (bar.model !== null) bar.model.stepForward()
        Accessible.onDecreaseAction: if (bar.model !== null) bar.model.stepBackward()

        TarloSlider {
            id: seek
            objectName: "nowPlayingSeekSlider"
            anchors.fill: parent
            from: 0
            to: bar.model !== null ? bar.model.maximum : 1
            currentValue: bar.model !== null ? bar.model.value : 0
            padding: 0
            Accessible.ignored: true
            onPressedChanged: {
                if (bar.model === null)
                    return
                if (pressed)
                    bar.model.dragChanged(value)
                else
                    bar.model.dragEnded(value)
            }
            onMoved: if (bar.model !== null) bar.model.dragChanged(value)

            background: Item {
                x: seek.leftPadding
                width: seek.availableWidth
                height: seek.height
                Rectangle {
                    objectName: "nowPlayingSeekTrack"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Theme.colors.surfaceContainerHighest
                    Rectangle {
                        objectName: "nowPlayingSeekBuffered"
                        visible: bar.model !== null && bar.model.secondaryValue >= 0
                        height: parent.height
                        radius: 2
                        width: visible ? parent.width * bar.model.secondaryValue / Math.max(1, seek.to) : 0
                        color: bar.secondaryColor
                    }
                    AheadRangeTrack {
                        objectName: "nowPlayingSeekAheadRange"
                        anchors.fill: parent
                        visible: bar.model !== null && bar.model.aheadStart >= 0
                        aheadStart: bar.model !== null ? bar.model.aheadStart : -1
                        aheadEnd: bar.model !== null ? bar.model.aheadEnd : -1
                        maxValue: seek.to
                        value: seek.position * seek.to
                        rightToLeft: seek.mirrored
                        trackColor: "transparent"
                        aheadColor: bar.secondaryColor
                        trackHeight: 4
                    }
                    Rectangle {
                        height: parent.height
                        radius: 2
                        width: seek.visualPosition * parent.width
                        color: Theme.colors.primary
                    }
                }
            }
            handle: Rectangle {
                x: seek.leftPadding + seek.visualPosition * (seek.availableWidth - width)
                y: (seek.height - height) / 2
                width: 12
                height: 12
                radius: 6
                color: Theme.colors.primary
                // The thumb's hover and press overlay, 14 px in radius.
                Rectangle {
                    objectName: "nowPlayingSeekThumbOverlay"
                    anchors.centerIn: parent
                    width: 28
                    height: 28
                    radius: 14
                    color: Theme.colors.primary
                    opacity: seek.pressed ? 0.12 : seek.hovered ? 0.08 : 0
                }
            }
        }
    }

    Item {
        width: bar.width
        height: elapsed.implicitHeight
        TabularText {
            id: elapsed
            objectName: "nowPlayingSeekElapsed"
            anchors.left: parent.left
            anchors.leftMargin: 16
            text: bar.model !== null ? bar.model.elapsedText : "0:00"
            font: bar.labelFont
            color: Theme.colors.onSurfaceVariant
        }
        TabularText {
            objectName: "nowPlayingSeekDuration"
            anchors.right: parent.right
            anchors.rightMargin: 16
            text: bar.model !== null ? bar.model.durationText : "0:00"
            font: bar.labelFont
            color: Theme.colors.onSurfaceVariant
        }
    }
}
