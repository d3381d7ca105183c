import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The application's slider. It follows `currentValue` except while the user
// drags it, and reports through `changeRequested`, `changeStarted` and
// `changeEnded`; a secondary track
// (what is buffered, for example) is drawn under the handle's track.
Slider {
    id: control
    property real currentValue: 0
    // Below `from`: none.
    property real secondaryValue: from - 1
    property color secondaryColor: Qt.alpha(Theme.colors.primary, 0.38)
    // Shown above the handle while it is pressed; empty: none.
    property string valueLabel: ""
    // function(value) giving the spoken value; null: the number.
    property var semanticFormatter: null
    signal changeRequested(real value)
    signal changeStarted(real value)
    signal changeEnded(real value)
    // With `cancellable`, a pointer taken away before its release (a touch
    // cancel, a grab stolen) reports `changeCancelled` instead of
    // `changeEnded`, so the caller can restore what it had.
    property bool cancellable: false
    signal changeCancelled(real value)

    focusPolicy: Qt.StrongFocus
    Binding on value {
        when: !control.pressed
        value: control.currentValue
        restoreMode: Binding.RestoreNone
    }
    onMoved: changeRequested(value)
    onPressedChanged: {
        if (pressed)
            changeStarted(value)
        else if (cancellable && (pointerWatch.active || pointerWatch.cancelled))
            changeCancelled(value)
        else
            changeEnded(value)
    }
    // Sees the pointer passively, before the slider: still active when the
    // slider lets go means no release came.
    PointHandler {
        id: pointerWatch
        target: null
        enabled: control.cancellable
        property bool cancelled: false
        onActiveChanged: if (active) cancelled = false
        onCanceled: cancelled = true
    }
    Accessible.name: semanticFormatter !== null ? semanticFormatter(value) : String(value) // qmllint disable type

    background: Item {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 4
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Theme.colors.surfaceContainerHighest
        }
        Rectangle {
            objectName: control.objectName.length > 0 ? control.objectName + "Secondary" : ""
            visible: control.secondaryValue >= control.from
            width: parent.width * Math.max(0, Math.min(1, (control.secondaryValue - control.from)
                                                           / Math.max(1e-9, control.to - control.from)))
            height: parent.height
            radius: 2
            color: control.secondaryColor
        }
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: control.whiteControls ? "white" : Theme.colors.primary
        }
    }
    // White controls: a white thumb of radius 10 in an on-accent ring.
    readonly property bool whiteControls: Theme.data.whiteControls
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.whiteControls ? 20 : 16
        height: width
        radius: width / 2
        color: control.whiteControls ? "white" : Theme.colors.primary
        border.width: control.whiteControls ? 2 : 0
        border.color: Theme.colors.onAccent
        // White controls: the thumb stands at elevation 1, 6 while pressed,
        // and an on-accent overlay at 12 % surrounds it while it is
        // pressed, hovered or focused.
        Rectangle {
            objectName: control.objectName.length > 0 ? control.objectName + "ThumbOverlay" : ""
            visible: control.whiteControls && (control.pressed || control.hovered || control.visualFocus)
            anchors.centerIn: parent
            width: 48
            height: 48
            radius: 24
            z: -2
            color: Qt.alpha(Theme.colors.onAccent, 0.12)
        }
        ElevationShadow {
            objectName: control.objectName.length > 0 ? control.objectName + "ThumbShadow" : ""
            visible: control.whiteControls
            elevation: control.pressed ? 6 : 1
            radius: parent.radius
        }
        Rectangle {
            objectName: control.objectName.length > 0 ? control.objectName + "Label" : ""
            visible: control.pressed && control.valueLabel.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.top
            anchors.bottomMargin: 8
            width: labelText.implicitWidth + 16
            height: labelText.implicitHeight + 8
            radius: height / 2
            color: Theme.colors.inverseSurface
            Text {
                id: labelText
                anchors.centerIn: parent
                text: control.valueLabel
                textFormat: Text.PlainText
                color: Theme.colors.onInverseSurface
            }
        }
    }
}
