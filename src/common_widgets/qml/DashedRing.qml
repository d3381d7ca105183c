import QtQuick

// The ring of a queued download: ten dashes, each 55 % of its tenth of the
// circle. Repaints only when its colour changes.
Canvas {
    id: ring
    property color color: "black"
    implicitWidth: 14
    implicitHeight: 14
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        const stroke = 1.75
        const inset = stroke / 2
        const radius = Math.max(0, Math.min(width, height) / 2 - inset)
        ctx.lineWidth = stroke
        ctx.strokeStyle = ring.color
        for (let i = 0; i < 10; ++i) {
            const start = i * 2 * Math.PI / 10
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, radius, start, start + 0.11 * Math.PI, false)
            ctx.stroke()
        }
    }
}
