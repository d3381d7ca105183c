import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0

// A card that opens next to a control in the window's overlay, with a tail
// pointing at it. A press outside or Escape closes it; finished() carries
// the result it was closed with (undefined when dismissed). The card is
// "desktopAnchoredPopover", the tail "desktopAnchoredPopoverTail".
Popup {
    id: popover
    property real preferredWidth: 440
    property real maxHeight: 640
    default property alias content: body.data
    property Item anchorItem: null
    readonly property real radius: Theme.data ? Theme.data.xlRadius : 20
    readonly property bool reducedMotion: anchorItem !== null ? anchorItem.Theme.reduceMotion : Theme.reduceMotion

    // Fixed at opening: the anchor's box, the first guess of the side and the scale origin.
    property rect anchorRect: Qt.rect(0, 0, 0, 0)
    property bool prefersAbove: true
    property point scaleAlignment: Qt.point(0, 0)
    // Set by the layout while the tail is attached.
    property bool tailAbove: true
    property real progress: 1
    property var result: undefined

    // The content's own height; the card cuts it to the room it has, and
    // the content fills the card.
    readonly property real bodyHeight: body.children.length > 0 ? body.children[0].implicitHeight : 0
    readonly property Item overlayItem: T.Overlay.overlay
    readonly property size overlaySize: overlayItem ? Qt.size(overlayItem.width, overlayItem.height) : Qt.size(0, 0)
    readonly property anchoredPopoverPlacement placement: PopoverGeometry.anchoredLayout(overlaySize, anchorRect, preferredWidth, maxHeight,
                                                                    radius, bodyHeight, prefersAbove)
    onPlacementChanged: if (placement.tailAttached) tailAbove = placement.placedAbove

    signal finished(var result)

    function openAt(anchor) {
        anchorItem = anchor
        const overlay = popover.overlayItem
        if (overlay && anchor.width > 0 && anchor.height > 0 && overlay.width > 0 && overlay.height > 0) {
            const r = anchor.mapToItem(overlay, 0, 0, anchor.width, anchor.height)
            anchorRect = Qt.rect(r.x, r.y, r.width, r.height)
        } else {
            anchorRect = Qt.rect(0, 0, 0, 0)
        }
        const size = overlay ? Qt.size(overlay.width, overlay.height) : Qt.size(0, 0)
        prefersAbove = PopoverGeometry.prefersAbove(size, anchorRect)
        tailAbove = prefersAbove
        scaleAlignment = PopoverGeometry.scaleAlignment(size, anchorRect)
        result = undefined
        open()
    }
    function closeWith(value) {
        result = value
        close()
    }
    onClosed: finished(result)

    parent: T.Overlay.overlay
    modal: true
    dim: false
    T.Overlay.modal: Item {}
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    focus: true
    padding: 0
    x: placement.card.x
    y: placement.card.y
    width: placement.card.width
    height: card.height
    background: null

    // Under reduced motion the card comes and goes without a transition.
    enter: reducedMotion ? null : opening
    exit: reducedMotion ? null : closing
    Transition {
        id: opening
        NumberAnimation { property: "progress"; from: 0; to: 1; duration: 200; easing.type: Easing.OutCubic }
    }
    Transition {
        id: closing
        NumberAnimation { property: "progress"; from: 1; to: 0; duration: 200; easing.type: Easing.InCubic }
    }
    onAboutToShow: progress = reducedMotion ? 1 : 0

    contentItem: Item {
        id: frame
        opacity: popover.progress
        transform: [
            Scale {
                // Around the anchor's centre, in the card's own coordinates.
                origin.x: (popover.scaleAlignment.x + 1) / 2 * popover.overlaySize.width - popover.x
                origin.y: (popover.scaleAlignment.y + 1) / 2 * popover.overlaySize.height - popover.y
                xScale: 0.92 + 0.08 * popover.progress
                yScale: xScale
            },
            // Starts 6 px nearer the anchor and moves out to its place.
            Translate { y: (1 - popover.progress) * 6 * (popover.prefersAbove ? 1 : -1) }
        ]

        // Elevation 12, its shadow black at half opacity, none on flat
        // surfaces. Beside the card, which clips what it holds.
        Item {
            x: card.x
            y: card.y
            width: card.width
            height: card.height
            ElevationShadow {
                objectName: "desktopAnchoredPopoverShadow"
                elevation: 12
                radius: popover.radius
                color: Theme.data && Theme.data.flatSurfaces ? "transparent" : Qt.rgba(0, 0, 0, 0.5)
            }
        }

        Rectangle {
            id: card
            objectName: "desktopAnchoredPopover"
            width: parent.width
            height: popover.placement.card.height
            radius: popover.radius
            color: Theme.colors.surfaceContainerHigh
            border.width: 1
            border.color: Qt.alpha(Theme.colors.outlineVariant, 0.4)
            clip: true
            Behavior on height {
                enabled: !popover.reducedMotion
                NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
            }
            Item {
                id: body
                width: parent.width
                height: parent.height
            }
        }
        Canvas {
            id: tail
            objectName: "desktopAnchoredPopoverTail"
            readonly property bool pointsDown: popover.tailAbove
            x: popover.placement.tail.x - popover.x
            y: popover.placement.tail.y - popover.y
            width: 20
            height: 9
            visible: popover.placement.tailAttached
            // Painted once per change: a new theme's card colours repaint it.
            readonly property color fill: card.color
            readonly property color edge: card.border.color
            onPointsDownChanged: requestPaint()
            onFillChanged: requestPaint()
            onEdgeChanged: requestPaint()
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                const base = pointsDown ? 0 : height
                const tip = pointsDown ? height : 0
                ctx.beginPath()
                ctx.moveTo(0, base)
                ctx.lineTo(width / 2, tip)
                ctx.lineTo(width, base)
                ctx.closePath()
                ctx.fillStyle = fill
                ctx.fill()
                // The side on the card's edge stays open, so the tail merges into it.
                ctx.beginPath()
                ctx.moveTo(0, base)
                ctx.lineTo(width / 2, tip)
                ctx.lineTo(width, base)
                ctx.lineWidth = 1
                ctx.strokeStyle = edge
                ctx.stroke()
            }
        }
    }
}
