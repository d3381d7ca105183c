import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0
import TarloStyle

// A delayed tooltip around one target. The wrapper itself stays enabled, so
// a disabled control inside still gets its hover and says why it cannot act.
// The bubble lives in the window's overlay and ignores the pointer.
Item {
    id: tip
    property string message: ""
    property bool excludeFromSemantics: false
    property bool showOnLongPress: false
    property string bubbleKey: ""
    default property alias target: holder.data
    readonly property bool shown: bubble !== null
    property Item bubble: null
    readonly property Item overlayItem: T.Overlay.overlay

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Accessible.description: excludeFromSemantics ? "" : message

    function show() {
        showTimer.stop()
        if (bubble !== null || !tip.visible || message.length === 0)
            return
        const overlay = tip.overlayItem
        if (!overlay || tip.width <= 0 || tip.height <= 0 || overlay.width <= 0 || overlay.height <= 0)
            return
        bubble = bubbleComponent.createObject(overlay)
    }
    function hide() {
        showTimer.stop()
        hideTimer.stop()
        if (bubble !== null) {
            bubble.destroy()
            bubble = null
        }
    }

    // A route sent to the background hides its tooltips.
    onVisibleChanged: if (!visible) hide()
    Component.onDestruction: hide()

    Item { id: holder; anchors.fill: parent }
    // Above the target, so that it sees a press before the target takes it:
    // any press hides the bubble and still reaches the target.
    Item {
        anchors.fill: parent
        z: 1
        PointHandler {
            onActiveChanged: if (active) tip.hide()
        }
    }

    Timer { id: showTimer; objectName: "tooltipShowTimer"; interval: 500; onTriggered: tip.show() }
    Timer { id: hideTimer; objectName: "tooltipHideTimer"; interval: 1500; onTriggered: tip.hide() }

    HoverHandler {
        onHoveredChanged: {
            if (hovered) {
                showTimer.restart()
            } else {
                tip.hide()
            }
        }
    }
    TapHandler {
        enabled: tip.showOnLongPress
        grabPermissions: PointerHandler.CanTakeOverFromAnything | PointerHandler.ApprovesTakeOverByAnything
        onLongPressed: tip.show()
        onPressedChanged: if (!pressed && tip.bubble !== null) hideTimer.restart()
    }

    Component {
        id: bubbleComponent
        TooltipBubble {
            objectName: tip.bubbleKey.length > 0 ? tip.bubbleKey : "tarlo-tooltip-bubble"
            readonly property point target: tip.mapToItem(parent, tip.width / 2, tip.height / 2)
            readonly property point place: PopoverGeometry.tooltipPosition(
                Qt.size(parent.width, parent.height), target, tip.height / 2 + 8, Qt.size(width, height))
            enabled: false
            x: place.x
            y: place.y
            width: implicitWidth
            height: implicitHeight
            message: tip.message
            themeSource: tip
        }
    }
}
