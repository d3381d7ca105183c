import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The volume of the desktop players: a mute button, then a slider with a
// percent bubble above it while dragged or hovered. While dragged the
// slider shows its own value, never the stored volume catching up. It
// reports live changes, the final value at the end of a drag, and the
// mute button.
Item {
    id: volume
    property string key: ""
    property real value: 1
    property bool compact: false
    // expand: the full width of the parent instead of 140 or 188 px.
    property bool fillWidth: false
    // squareMuteButton: a 36 x 36 button.
    property bool fixedButton: false
    property string sliderLabel: "Playback volume"
    property string muteLabel: "Mute Playback"
    property string unmuteLabel: "Unmute Playback"
    signal liveChange(real value)
    signal changeEnd(real value)
    signal muteToggle()

    readonly property real trackHeight: compact ? 2.4 : 2.8
    readonly property real thumbRadius: compact ? 4.8 : 5.5
    readonly property real gap: compact ? 0 : 2

    implicitWidth: compact ? 140 : 188
    implicitHeight: 36
    width: fillWidth && parent ? parent.width : implicitWidth

    DesktopVolumeSliderState {
        id: sliderState
        value: volume.value
        property bool wasDragging: false
        onChanged: {
            if (dragging && !wasDragging) {
                fadeOut.stop()
                bubble.fade = 1
            } else if (!dragging && wasDragging) {
                fadeOut.start()
            }
            wasDragging = dragging
        }
        onLiveChange: function(v) { volume.liveChange(v) }
        onChangeEnd: function(v) { volume.changeEnd(v) }
    }

    PlayerIconButton {
        id: mute
        key: volume.key + "Mute"
        size: volume.fixedButton ? 36 : 32
        glyphSize: volume.compact ? 18 : 20
        icon: sliderState.muteIcon
        message: sliderState.value > 0.001 ? volume.muteLabel : volume.unmuteLabel
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        onPressed: volume.muteToggle()
    }

    Item {
        id: area
        anchors.left: mute.right
        anchors.leftMargin: volume.gap
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        height: Math.max(2 * volume.thumbRadius, 20)

        HoverHandler { onHoveredChanged: sliderState.hovering = hovered }

        TarloSlider {
            id: slider
            objectName: volume.key
            anchors.fill: parent
            padding: 0
            from: 0
            to: 1
            currentValue: sliderState.shownValue
            Accessible.name: volume.sliderLabel
            Accessible.description: sliderState.percentText
            onPressedChanged: {
                if (pressed)
                    sliderState.changeStarted(value)
                else
                    sliderState.changeEnded(value)
            }
            onMoved: sliderState.changeMoved(value)
            background: Rectangle {
                x: slider.leftPadding
                anchors.verticalCenter: parent.verticalCenter
                width: slider.availableWidth
                height: volume.trackHeight
                radius: height / 2
                color: Theme.colors.surfaceContainerHighest
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: parent.radius
                    color: Theme.colors.primary
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: (slider.height - height) / 2
                width: 2 * volume.thumbRadius
                height: width
                radius: width / 2
                color: Theme.colors.primary
            }
        }

        Rectangle {
            id: bubble
            objectName: volume.key !== "" ? volume.key + "Bubble" : ""
            // Shown while dragged or hovered; a hover alone keeps the fade at 0,
            // and the end of a drag fades it out while the pointer stays.
            property real fade: 0
            visible: sliderState.bubbleShown && opacity > 0
            opacity: sliderState.dragging ? 1 : fade
            NumberAnimation on fade { id: fadeOut; running: false; to: 0; duration: 180 } // qmllint disable property
            enabled: false
            x: area.width * sliderState.shownValue - 16
            y: -28
            width: bubbleText.implicitWidth + 12
            height: bubbleText.implicitHeight + 4
            radius: 6
            color: Theme.colors.inverseSurface
            Text {
                id: bubbleText
                anchors.centerIn: parent
                text: sliderState.percentText
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: 600
                lineHeight: 1.2
                color: Theme.colors.onInverseSurface
            }
        }
    }
}
