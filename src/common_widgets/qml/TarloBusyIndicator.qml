import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The spinning progress ring in primary.
BusyIndicator {
    id: control
    property color color: Theme.colors.primary
    contentItem: Item {
        implicitWidth: 32
        implicitHeight: 32
        opacity: control.running ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Canvas {
            id: ring
            anchors.fill: parent
            readonly property color ink: control.color
            onInkChanged: requestPaint()
            onWidthChanged: requestPaint()
            onHeightChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const line = Math.max(2, Math.min(width, height) / 10)
                const r = Math.min(width, height) / 2 - line
                if (r <= 0)
                    return
                ctx.lineWidth = line
                ctx.lineCap = "round"
                ctx.strokeStyle = ink
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, r, 0, Math.PI * 1.5)
                ctx.stroke()
            }
            RotationAnimator on rotation {
                running: control.running && control.visible
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
            }
        }
    }
}
