import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Pull-to-refresh over a vertical list: a drag from the top that overshoots
// by a quarter of the list's height and lets go runs the refresh. Haptic
// ticks mark the way (the C++ state decides them). The spinner-less form
// reports the pull's status to lists that draw their own progress.
Item {
    id: indicator
    property Flickable flickable: null
    property RefreshIndicatorState refreshState: null
    property bool hideSpinner: false
    // drag, armed, refresh, done or canceled (spinner-less form only).
    signal pullStatus(string status)

    property real lastPosition: 0

    // Where the drag has taken the list: a list whose content stays at its
    // bounds reports the pull past them as its overshoot instead.
    function position() {
        const list = indicator.flickable
        return list.boundsMovement === Flickable.StopAtBounds ? list.contentY + list.verticalOvershoot : list.contentY
    }
    function follow() {
        const list = indicator.flickable
        if (!indicator.refreshState || !list.draggingVertically)
            return
        const now = indicator.position()
        const delta = now - indicator.lastPosition
        indicator.lastPosition = now
        if (delta !== 0)
            indicator.refreshState.dragged(delta, list.height)
    }

    Connections {
        target: indicator.flickable
        function onDraggingVerticallyChanged() {
            const list = indicator.flickable
            if (!indicator.refreshState)
                return
            if (list.draggingVertically) {
                indicator.lastPosition = indicator.position()
                indicator.refreshState.scrollStarted(true, list.contentY - list.originY)
            } else {
                indicator.refreshState.released()
            }
        }
        function onContentYChanged() { indicator.follow() }
        function onVerticalOvershootChanged() { indicator.follow() }
    }
    Connections {
        target: indicator.refreshState
        function onStatusChanged(status) {
            if (indicator.hideSpinner)
                indicator.pullStatus(status)
        }
    }

    // The standard form's spinner: a raised disc 40 below the list's top,
    // its ring 2.5 wide.
    Rectangle {
        objectName: "refreshSpinner"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 40
        width: 40
        height: 40
        radius: 20
        color: Theme.colors.surfaceContainerLow
        visible: !indicator.hideSpinner && indicator.refreshState !== null && indicator.refreshState.running
        ElevationShadow {
            objectName: "refreshSpinnerShadow"
            elevation: 2
            radius: 20
        }
        TarloBusyIndicator {
            objectName: "refreshSpinnerRing"
            anchors.fill: parent
            anchors.margins: 9
            strokeWidth: 2.5
            running: parent.visible
        }
    }
}
