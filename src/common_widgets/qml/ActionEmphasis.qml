import QtQuick
import Tarlo 1.0

// One action of a row: fully shown while persistent or while the actions
// around it are emphasized (or nothing says otherwise), else at 35 %.
Item {
    id: action
    property bool persistent: false
    // Handed in by actions that hold it, so the action is made at its
    // resting opacity; else the nearest scope around, found once made.
    property Item emphasisScope: null
    property bool scopeFound: false
    property bool reduceMotion: Theme.reduceMotion
    readonly property bool shownFully: persistent || !emphasisScope || emphasisScope.emphasized // qmllint disable type
    implicitWidth: childrenRect.width
    implicitHeight: childrenRect.height
    opacity: shownFully ? 1 : 0.35

    Behavior on opacity {
        enabled: !action.reduceMotion
        NumberAnimation { duration: 120 }
    }

    function findScope() {
        for (let p = action.parent; p; p = p.parent) {
            if (p.actionEmphasisScope === true)
                return p
        }
        return null
    }
    Component.onCompleted: {
        if (emphasisScope === null) {
            emphasisScope = findScope()
            scopeFound = true
        }
    }
    onParentChanged: if (scopeFound) emphasisScope = findScope()
}
