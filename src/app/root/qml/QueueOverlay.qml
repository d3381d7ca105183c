import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The queue sliding up over the pages: a floating card at the bottom right
// (or the full area) over a dimming scrim. Its drag, flick and wheel rules
// live in its state; the shell learns through it when it has closed.
FocusScope {
    id: overlay
    objectName: "queueOverlay"
    property AppShellState shellState: null
    property bool fullScreen: false
    property bool floating: true
    property real windowHeight: height
    readonly property alias state: gestures
    readonly property real openness: gestures.openness
    focus: true

    QueueOverlayState {
        id: gestures
        objectName: "queueOverlayState"
        windowHeight: overlay.windowHeight
        fullScreen: overlay.fullScreen
        reducedMotion: Theme.reduceMotion
    }
    Component.onCompleted: {
        if (shellState !== null)
            shellState.attachQueueOverlay(gestures)
        gestures.open()
        forceActiveFocus()
    }
    Component.onDestruction: if (shellState !== null) shellState.attachQueueOverlay(null)

    // The wash behind the card; a tap on it closes the queue.
    Rectangle {
        id: scrim
        objectName: "queueOverlayScrim"
        anchors.fill: parent
        visible: !overlay.fullScreen
        color: "black"
        opacity: gestures.scrimOpacity
        TapHandler {
            enabled: gestures.scrimTakesPointer
            onTapped: gestures.dismiss(0)
        }
    }

    readonly property real panelHeight: fullScreen ? height : floating ? height * 0.72 : height * 0.95
    readonly property real panelWidth: fullScreen || !floating ? width
        : Math.max(320, Math.min(overlay.Window.width * 0.46, 560))

    QueueOverlayGestureArea {
        id: panel
        objectName: "queueOverlayTranslation"
        overlay: gestures
        list: sheet.list
        enabled: !gestures.dismissing
        width: overlay.panelWidth
        height: overlay.panelHeight
        x: overlay.fullScreen || !overlay.floating ? 0 : overlay.width - width - 12
        y: (overlay.fullScreen ? 0 : overlay.height - height - (overlay.floating ? 12 : 0))
           + (1 - gestures.openness) * height

        ElevationShadow {
            objectName: "queueOverlayShadow"
            visible: overlay.floating && !overlay.fullScreen
            elevation: 14
            radius: queueCard.radius
        }
        Rectangle {
            id: queueCard
            objectName: "queueOverlayCard"
            anchors.fill: parent
            radius: overlay.fullScreen ? 0 : (Theme.data ? Theme.data.xlRadius : 20)
            color: Theme.colors.surfaceContainerHigh
            clip: true
            QueueSheet {
                id: sheet
                anchors.fill: parent
                shellState: overlay.shellState
                dragging: gestures.dragging
                embedded: overlay.floating && !overlay.fullScreen
                // The floating card keeps its content inside its rounded
                // corners: the header draws nothing there, and the rows
                // stop above the lower ones.
                bottomInset: overlay.floating && !overlay.fullScreen ? queueCard.radius : 0
                onCloseRequested: gestures.dismiss(0)
                onReorderActiveChanged: gestures.setQueueReorderActive(reorderActive)
                onItemSwipingChanged: gestures.setQueueItemSwiping(itemSwiping)
            }
        }
    }
}
