import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The progress ring in primary: a spinning arc, or, given a value from 0
// to 1, that share of the ring drawn from the top, standing still. An
// optional track under it shows the whole ring.
BusyIndicator {
    id: control
    property color color: Theme.colors.primary
    // Below 0: no value, the arc spins.
    property real value: -1
    readonly property bool determinate: value >= 0
    property color trackColor: "transparent"
    // 0: a tenth of the ring's side, at least 2.
    property real strokeWidth: 0
    // The ring fills the indicator's box: the base style's inset would leave
    // a small indicator no room for a ring at all.
    padding: 0
    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        opacity: control.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Canvas {
            id: ring
            anchors.fill: parent
            readonly property color ink: control.color
            readonly property color track: control.trackColor
            readonly property real share: control.determinate ? Math.min(1, control.value) : 0.75
            onInkChanged: requestPaint()
            onTrackChanged: requestPaint()
            onShareChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const line = control.strokeWidth > 0 ? control.strokeWidth : Math.max(2, Math.min(width, height) / 10)
                const r = Math.min(width, height) / 2 - line
                if (r <= 0)
                    return
                ctx.lineWidth = line
                ctx.lineCap = "round"
                if (track.a > 0) {
                    ctx.strokeStyle = track
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, 0, Math.PI * 2)
                    ctx.stroke()
                }
                if (share <= 0)
                    return
                ctx.strokeStyle = ink
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * share)
                ctx.stroke()
            }
            // A value is read from the top: the ring stands still, upright.
            RotationAnimator on rotation {
                id: spin
                running: control.running && control.visible && !control.determinate
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                onRunningChanged: if (!running) ring.rotation = 0
            }
        }
    }
}
