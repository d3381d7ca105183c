import QtQuick
import Tarlo 1.0

// The compact-wide page's panels: a sheet over the whole page that slides
// up, can be dragged or flung down, and reports when it has gone. Pointer
// input passes through while no panel is open.
Item {
    id: overlay
    objectName: panel === "none" ? "compact-wide-overlay-none" : "compact-wide-" + panel
    property NowPlayingBodyModel model: null
    property AppShellState shellState: null
    readonly property string panel: model !== null ? model.widePanel : "none"
    readonly property bool dismissRequested: model !== null && model.panelDismissing
    readonly property bool reduced: model !== null && model.reducedMotion
    enabled: panel !== "none"

    // 1 fully shown, 0 gone.
    property real value: 0
    property bool dismissing: false
    property string shownPanel: "none"

    onPanelChanged: {
        if (panel !== "none") {
            shownPanel = panel
            dismissing = false
            if (reduced) {
                value = 1
            } else {
                value = 0
                enter.restart()
            }
        }
    }
    onDismissRequestedChanged: if (dismissRequested) startDismiss(0)

    function startDismiss(fling) {
        if (dismissing || panel === "none") return
        dismissing = true
        enter.stop()
        settle.stop()
        spring.stop()
        if (reduced) {
            value = 0
            finish()
            return
        }
        if (fling > 0) {
            springTo(0, -fling)
            return
        }
        leave.restart()
    }
    function finish() {
        if (dismissing) Qt.callLater(function() { if (overlay.dismissing) { overlay.dismissing = false; overlay.model.overlaySheetDismissed() } }) // qmllint disable type
    }
    // The standard ease-out curve, cubic-bezier(0, 0, 0.58, 1), at x.
    function easeOut(x) {
        if (x <= 0 || x >= 1)
            return x
        let lo = 0, hi = 1, t = x
        for (let i = 0; i < 30; ++i) {
            t = (lo + hi) / 2
            const bx = 3 * (1 - t) * t * t * 0.58 + t * t * t
            if (bx < x) lo = t
            else hi = t
        }
        return 3 * (1 - t) * t * t + t * t * t
    }
    // A drag of d pixels, positive downwards.
    function dragBy(d) {
        if (dismissing) return
        spring.stop()
        overlay.value = Math.max(0, Math.min(1, overlay.value - d / Math.max(1, sheet.height)))
    }
    function settleAfterDrag(v) {
        if (dismissing) return
        const h = Math.max(1, sheet.height)
        if (!reduced && Math.abs(v) > 300) {
            const s = Math.max(1, Math.min(6, Math.abs(v) / h))
            if (v > 0) startDismiss(s)
            else springTo(1, s)
            return
        }
        if (reduced) {
            // No flings: a downward one leaves, anything else at a quarter stays.
            if (v <= 300 && value >= 0.25) value = 1
            else startDismiss(0)
            return
        }
        if (value >= 0.25) {
            settle.duration = 180
            settle.easing.type = Easing.OutCubic
            settle.restart()
        } else {
            startDismiss(0)
        }
    }

    // The shown panel's list: it stays at its start while a pull past it
    // drags the sheet, and the pull's end settles the sheet.
    property Flickable pullList: null
    property bool listPressed: false
    property real lastOvershoot: 0
    property bool pulled: false
    // The finger's speed over the list (pixels per second, down positive),
    // from the pointer's own events: at its start the list stands still,
    // so its own velocity says nothing.
    property real fingerVelocity: 0
    // A list that goes mid-press leaves the sheet's own drag free.
    onPullListChanged: listPressed = false
    function adoptList(list) {
        list.boundsBehavior = Flickable.DragOverBounds
        list.boundsMovement = Flickable.StopAtBounds
        pullList = list
    }
    PointHandler {
        parent: overlay.pullList !== null ? overlay.pullList : overlay
        enabled: overlay.pullList !== null
        acceptedButtons: Qt.LeftButton
        onActiveChanged: {
            overlay.listPressed = active
            if (active) overlay.fingerVelocity = 0
        }
        onPointChanged: if (active && point.velocity.y !== 0) overlay.fingerVelocity = point.velocity.y
    }
    Connections {
        target: overlay.pullList
        function onVerticalOvershootChanged() {
            const list = overlay.pullList
            const over = Math.min(0, list.verticalOvershoot)
            // The list reports half the finger's travel past its start.
            const travel = 2 * (overlay.lastOvershoot - over)
            if (list.dragging && !overlay.dismissing && (over < 0 || overlay.lastOvershoot < 0)) {
                overlay.pulled = true
                overlay.dragBy(travel)
            }
            overlay.lastOvershoot = over
        }
        function onDraggingChanged() {
            if (overlay.pullList.dragging) {
                overlay.lastOvershoot = 0
                overlay.pulled = false
            } else if (overlay.pulled) {
                overlay.pulled = false
                // The pull's end settles with the release speed, so a quick one leaves.
                overlay.settleAfterDrag(overlay.fingerVelocity)
            }
        }
        function onContentYChanged() {
            // Scrolling on into the list first brings the sheet back up.
            const list = overlay.pullList
            if (overlay.dismissing || list.contentY - list.originY <= 0.5 || overlay.value >= 0.995)
                return
            if (overlay.reduced) {
                overlay.value = 1
            } else {
                settle.duration = 120
                settle.easing.type = Easing.OutQuad
                settle.restart()
            }
        }
    }

    // A fling: a critically damped spring (mass 1, stiffness 500) from the
    // current value and the fling's speed (sheet heights per second), ended
    // where it reaches its bound.
    property real springFrom: 0
    property real springTarget: 0
    property real springVelocity: 0
    property real springClock: 0
    readonly property bool springing: spring.running
    function springTo(target, velocity) {
        enter.stop()
        settle.stop()
        leave.stop()
        spring.stop()
        springFrom = value
        springTarget = target
        springVelocity = velocity
        springClock = 0
        spring.start()
    }
    onSpringClockChanged: {
        if (!spring.running)
            return
        const omega = Math.sqrt(500)
        const t = springClock / 1000
        const c1 = springFrom - springTarget
        const c2 = springVelocity + omega * c1
        const x = springTarget + (c1 + c2 * t) * Math.exp(-omega * t)
        const reached = springTarget === 0 ? x <= 0.001 : x >= 0.999
        value = reached ? springTarget : Math.max(0, Math.min(1, x))
        if (reached)
            endSpring()
    }
    function endSpring() {
        spring.stop()
        value = springTarget
        if (springTarget === 0)
            finish()
    }
    NumberAnimation {
        id: spring
        target: overlay; property: "springClock"; from: 0; to: 600; duration: 600
        onFinished: overlay.endSpring()
    }
    NumberAnimation { id: enter; target: overlay; property: "value"; to: 1; duration: 280; easing.type: Easing.OutCubic }
    NumberAnimation { id: settle; target: overlay; property: "value"; to: 1; duration: 180; easing.type: Easing.OutCubic }
    NumberAnimation {
        id: leave
        target: overlay; property: "value"; to: 0; duration: 220; easing.type: Easing.InCubic
        onFinished: overlay.finish()
    }

    Rectangle {
        id: sheet
        objectName: "compact-wide-now-playing-panel"
        visible: overlay.panel !== "none"
        width: parent.width
        height: parent.height
        y: overlay.reduced ? 0 : (1 - overlay.value) * height
        opacity: overlay.reduced ? 1 : overlay.easeOut(Math.max(0, Math.min(1, overlay.value / 0.5)))
        color: Theme.colors.surface
        MouseArea { anchors.fill: parent }
        DragHandler {
            target: null
            xAxis.enabled: false
            // A press on the panel's list is the list's: its pull drags the sheet.
            enabled: !overlay.listPressed
            property real lastY: 0
            onActiveChanged: {
                if (active) lastY = 0
                else overlay.settleAfterDrag(centroid.velocity.y)
            }
            onTranslationChanged: {
                if (!active || overlay.dismissing) return
                const d = translation.y - lastY
                lastY = translation.y
                overlay.dragBy(d)
            }
        }
        Column {
            anchors.fill: parent
            Item { width: 1; height: 8 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32; height: 4; radius: 2
                color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.4)
            }
            Item { width: 1; height: 4 }
            // The header: back and title, 8 in from the left and 8 above a 1 px line.
            Item {
                objectName: "compactWideSheetHeader"
                visible: overlay.shownPanel === "settings"
                width: parent.width
                height: sheetBack.height + 8
                PlayerIconButton {
                    id: sheetBack
                    key: "compactWideSheetBack"
                    x: 8
                    icon: "arrow_back"
                    message: "Back"
                    onPressed: overlay.startDismiss(0)
                }
                MarqueeText {
                    objectName: "compactWideSheetTitle"
                    onScreen: overlay.model === null || overlay.model.animationsActive
                    anchors.left: sheetBack.right
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: sheetBack.verticalCenter
                    height: implicitHeight
                    text: "Settings"
                    font: Theme.text.titleMedium
                    repeatCount: 2
                }
            }
            Rectangle {
                objectName: "compactWideSheetDivider"
                visible: overlay.shownPanel === "settings"
                width: parent.width
                height: 1
                color: Theme.colors.outlineVariant
            }
            Loader {
                width: parent.width
                height: parent.height - y
                sourceComponent: overlay.shownPanel === "queue" ? queue : overlay.shownPanel === "settings" ? settings : null
            }
        }
        Component {
            id: queue
            NowPlayingQueuePanel {
                id: queuePanel
                shellState: overlay.shellState
                bodyModel: overlay.model
                embedded: true
                showHandle: false
                closeAction: function() { overlay.model.dismissWidePanel() }
                Component.onCompleted: overlay.adoptList(list)
            }
        }
        Component {
            id: settings
            NowPlayingSettingsList {
                id: settingsList
                panel: true
                bodyModel: overlay.model
                shellState: overlay.shellState
                Component.onCompleted: overlay.adoptList(settingsList)
            }
        }
    }
}
