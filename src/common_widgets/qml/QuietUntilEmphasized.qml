import QtQuick
import Tarlo 1.0

// Around a row's secondary actions: they stay dimmed until the row is
// emphasized (hovered or highlighted) or the keyboard focus reaches one of
// them. Takes no focus itself and is no stop of focus traversal.
FocusScope {
    id: quiet
    // The nearest track row's emphasis; emphasized without a row around.
    property bool forcedEmphasis: ViewScope.inTrackRowEmphasis ? ViewScope.trackRowEmphasized : true
    readonly property bool focused: activeFocus
    readonly property bool emphasized: forcedEmphasis || focused
    readonly property bool actionEmphasisScope: true
    activeFocusOnTab: false
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
}
