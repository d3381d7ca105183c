import QtQuick
import Tarlo 1.0

// The shadow of a surface raised to a Material elevation: the higher it is,
// the farther down and the softer its shadow. Placed inside the surface (or
// inside an unclipped item it fills) it lies under it; flat surfaces and a
// transparent shadow colour cast none.
CardShadow {
    id: shadow
    property real elevation: 1

    anchors.fill: parent
    anchors.margins: -extent
    z: -1
    blur: elevation <= 0 ? 0 : 2 + 1.5 * elevation
    offsetY: elevation <= 0 ? 0 : Math.max(1, elevation / 2)
    color: elevation <= 0 ? "transparent" : Qt.alpha(Theme.colors.shadow, Theme.colors.shadow.a * 0.3)
}
