import QtQuick
import Tarlo 1.0

// Fades the top and bottom edges of a vertical scroll view while more
// content lies beyond them. Drawn as a gradient of the surface colour over
// the view, which needs an opaque surface below (no masking effect in this
// Qt). Place it over the view, the same size.
Item {
    id: fade
    objectName: "scrollEdgeFade"
    property Flickable flickable: null
    property color fadeColor: Theme.colors.surfaceContainerHigh
    property real fadeLength: 20

    readonly property scrollEdgeFadeFlags flags: flickable !== null
        ? PopoverGeometry.edgeFade(flickable.contentY - flickable.originY, 0,
                                   Math.max(0, flickable.contentHeight - flickable.height))
        : noFlickable
    // Without a flickable: no fade.
    property scrollEdgeFadeFlags noFlickable
    readonly property bool fadeStart: flags.fadeStart
    readonly property bool fadeEnd: flags.fadeEnd
    readonly property real stop: PopoverGeometry.edgeFadeStop(height)

    enabled: false

    Rectangle {
        objectName: "scrollEdgeFadeTop"
        visible: fade.fadeStart
        width: parent.width
        height: fade.stop * fade.height
        gradient: Gradient {
            GradientStop { position: 0; color: fade.fadeColor }
            GradientStop { position: 1; color: Qt.alpha(fade.fadeColor, 0) }
        }
    }
    Rectangle {
        objectName: "scrollEdgeFadeBottom"
        visible: fade.fadeEnd
        width: parent.width
        height: fade.stop * fade.height
        y: fade.height - height
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.alpha(fade.fadeColor, 0) }
            GradientStop { position: 1; color: fade.fadeColor }
        }
    }
}
