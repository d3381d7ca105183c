import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The full-screen page of the cover viewers: black, the image square (the
// smaller side of the page) centred in a pan-and-zoom view, a close button
// 12 px from the top-right corner. A tap closes it, and so does a vertical
// fling faster than 300 px/s. Parts: "coverArtViewerGestures",
// "coverArtViewerZoom", "coverArtViewerSquare", "coverArtViewerClose".
Rectangle {
    id: frame
    default property alias content: square.data
    readonly property real side: Math.min(width, height)
    readonly property alias zoom: zoomView
    signal closeRequested()

    color: "black"

    // The last vertical speed of a drag in progress; the handler's own is
    // reset by the time it reports the release.
    property real dragVelocity: 0
    function dragEnded(velocity) {
        if (HeroFlightRules.dragCloses(velocity))
            frame.closeRequested()
    }

    Item {
        id: gestures
        objectName: "coverArtViewerGestures"
        anchors.fill: parent
        TapHandler {
            onTapped: frame.closeRequested()
        }
        DragHandler {
            id: drag
            target: null
            xAxis.enabled: false
            // Panning a zoomed image is the zoom view's.
            enabled: zoomView.scale <= 1.0001
            onCentroidChanged: if (active) frame.dragVelocity = centroid.velocity.y
            onActiveChanged: {
                if (active)
                    frame.dragVelocity = 0
                else
                    frame.dragEnded(frame.dragVelocity)
            }
        }
    }

    Flickable {
        id: zoomView
        objectName: "coverArtViewerZoom"
        anchors.fill: parent
        // Only a zoomed image pans; otherwise drags reach the close gesture.
        interactive: scale > 1.0001
        contentWidth: width * scale
        contentHeight: height * scale
        clip: true
        // The pan-and-zoom limits of the toolkit's interactive viewer.
        readonly property real minimumScale: 0.8
        readonly property real maximumScale: 2.5
        property real scale: 1
        function zoomBy(factor) {
            scale = Math.max(minimumScale, Math.min(maximumScale, scale * factor))
        }

        Item {
            width: zoomView.contentWidth
            height: zoomView.contentHeight
            Item {
                id: square
                objectName: "coverArtViewerSquare"
                width: frame.side
                height: frame.side
                anchors.centerIn: parent
                scale: zoomView.scale
            }
        }
        PinchHandler {
            target: null
            onActiveScaleChanged: zoomView.scale = Math.max(zoomView.minimumScale,
                                                            Math.min(zoomView.maximumScale, activeScale))
        }
        WheelHandler {
            acceptedModifiers: Qt.ControlModifier
            onWheel: function(event) { zoomView.zoomBy(event.angleDelta.y > 0 ? 1.1 : 1 / 1.1) }
        }
    }

    TarloIconButton {
        objectName: "coverArtViewerClose"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 12
        width: 40
        height: 40
        ToolTip.visible: hovered
        ToolTip.text: "Close"
        Accessible.name: "Close"
        contentItem: ShellIcon {
            name: "close"
            color: "white"
            size: 18
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle { radius: width / 2; color: Qt.rgba(0, 0, 0, 0.45) }
        onClicked: frame.closeRequested()
    }
}
