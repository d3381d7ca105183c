import QtQuick
import QtQuick.Templates as T
import Tarlo 1.0

// The app's controls style draws every attached tooltip (`ToolTip.text` on a
// control) as the app's own bubble: placed like TarloTooltip's, above its
// control when it fits and below otherwise, centred on it and kept inside
// the window.
T.ToolTip {
    id: control
    objectName: "tarlo-tooltip"
    readonly property Item overlayItem: T.Overlay.overlay
    // Centre of the control and the bubble's place, in the overlay.
    readonly property point centre: parent && overlayItem
                                    ? parent.mapToItem(overlayItem, parent.width / 2, parent.height / 2)
                                    : Qt.point(0, 0)
    readonly property point place: overlayItem
                                   ? PopoverGeometry.tooltipPosition(
                                         Qt.size(overlayItem.width, overlayItem.height), centre,
                                         (parent ? parent.height / 2 : 0) + 8, Qt.size(implicitWidth, implicitHeight))
                                   : Qt.point(0, 0)
    readonly property point local: parent && overlayItem ? parent.mapFromItem(overlayItem, place.x, place.y) : place

    x: local.x
    y: local.y
    margins: 0
    padding: 0
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    // Hover shows after half a second. Each show hands over the control's
    // own ToolTip.delay, 0 unless it asks for another.
    delay: 500
    onDelayChanged: if (delay === 0) delay = 500

    contentItem: TooltipBubble {
        objectName: "tarlo-tooltip-bubble"
        message: control.text
        themeSource: control.parent
    }
    background: null
}
