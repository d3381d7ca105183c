import QtQuick

// Around a row's secondary actions: they stay dimmed until the row is
// emphasized (hovered or highlighted) or the keyboard focus reaches one of
// them. Takes no focus itself and is no stop of focus traversal.
FocusScope {
    id: quiet
    // The nearest track row's emphasis; emphasized without a row around.
    property bool forcedEmphasis: rowScope ? rowScope.emphasized : true // qmllint disable type
    // Off where the host hands in the emphasis: no row is looked for.
    property bool findsRow: true
    readonly property bool focused: activeFocus
    readonly property bool emphasized: forcedEmphasis || focused
    readonly property bool actionEmphasisScope: true
    property Item rowScope: null
    activeFocusOnTab: false
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height

    function findRow() {
        for (let p = quiet.parent; p; p = p.parent) {
            if (p.trackRowEmphasisScope === true)
                return p
        }
        return null
    }
    Component.onCompleted: if (findsRow) rowScope = findRow()
    onParentChanged: if (findsRow) rowScope = findRow()
}
