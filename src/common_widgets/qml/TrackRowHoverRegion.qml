import QtQuick
import Tarlo 1.0

// Around a track row's surface: the row counts as emphasized while the
// pointer is over it or the row is highlighted. Presses go through.
Item {
    id: region
    property bool forcedEmphasis: false
    readonly property bool hovered: hover.hovered
    readonly property bool emphasized: hovered || forcedEmphasis
    // What the row's parts inside read.
    ViewScope.trackRowEmphasized: emphasized
    ViewScope.trackRowHovered: hovered
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height

    HoverHandler { id: hover }
}
