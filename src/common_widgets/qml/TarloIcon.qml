import QtQuick
import Tarlo 1.0

// The application's mark (a disc with a note cut out of it), size by size,
// in the accent that reads on the page (a white accent on a light page would
// vanish) or the on-surface colour; decoration only.
Canvas {
    id: icon
    property real size: 24
    property bool accent: false
    readonly property color tint: accent ? Theme.colors.readableAccent : Theme.colors.onSurface

    width: size
    height: size
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
    onTintChanged: requestPaint()
    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        const s = icon.size
        ctx.reset()
        ctx.fillStyle = icon.tint
        ctx.beginPath()
        ctx.arc(s / 2, s / 2, s / 2, 0, 2 * Math.PI)
        ctx.fill()
        // The note, cut out.
        ctx.globalCompositeOperation = "destination-out"
        ctx.beginPath()
        ctx.arc(s * 0.42, s * 0.66, s * 0.13, 0, 2 * Math.PI)
        ctx.fill()
        ctx.fillRect(s * 0.5, s * 0.24, s * 0.06, s * 0.44)
        ctx.fillRect(s * 0.5, s * 0.24, s * 0.2, s * 0.08)
        ctx.globalCompositeOperation = "source-over"
    }
}
