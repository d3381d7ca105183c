import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One branch's page stack. It follows the router's stack for the branch:
// pages above the common part are popped, new ones pushed, each with the
// transition of its page kind.
StackView {
    id: stack
    objectName: "shellBranch" + branch
    property int branch: 0
    property var router
    property int enterMs: 0
    property int exitMs: 0
    property bool fadeOnly: false
    readonly property bool reduceMotion: Theme.reduceMotion

    // The same page and the same screen: a routed page of another id (its
    // identity key) is built anew.
    function samePage(i: int, page: routedPage): bool {
        const shown = stack.get(i, StackView.DontLoad)
        return shown.pageKey === page.pageKey && shown.identityKey === page.identityKey
    }

    function sync() {
        const pages = router.branchPages(branch)
        let common = 0
        while (common < stack.depth && common < pages.length && samePage(common, pages[common]))
            ++common
        if (common === 0 && stack.depth > 0) {
            stack.clear(StackView.Immediate)
        }
        if (stack.depth > common && common > 0) {
            const top = stack.get(stack.depth - 1, StackView.DontLoad)
            stack.exitMs = router.transitionMs(top.pageKind, true, reduceMotion)
            stack.fadeOnly = router.fadeOnly(top.pageKind)
            stack.pop(stack.get(common - 1, StackView.DontLoad))
        }
        for (let i = stack.depth; i < pages.length; ++i) {
            const page = pages[i]
            stack.enterMs = router.transitionMs(page.page, false, reduceMotion)
            stack.fadeOnly = router.fadeOnly(page.page)
            const props = { route: page.route, pageKey: page.pageKey, identityKey: page.identityKey,
                            pageKind: page.page, location: page.location, params: page.params }
            stack.push(pageComponent, props, i === 0 || stack.enterMs === 0 ? StackView.Immediate : StackView.PushTransition)
        }
    }

    Component {
        id: pageComponent
        RoutePage { onGoHome: stack.router.go("/") }
    }

    Connections {
        target: stack.router
        function onChanged() { stack.sync() }
    }
    Component.onCompleted: sync()

    // Standard: fade in over the first 65 % while sliding up from 5 % of the
    // height; fade-only: a plain fade. Going back runs the mirror image, which
    // for the fade of the reversed ease-in is an ease-out again and for the
    // slide the same curve from its other end.
    readonly property var easeOut: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    // A fast ease-in that settles slowly: two cubic pieces through (0.198, 0.541).
    readonly property var fastInSlowOut: [0.056, 0.024, 0.108, 0.3085, 0.198, 0.541,
                                          0.3655, 1.0, 0.5465, 0.989, 1.0, 1.0]
    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1
                duration: stack.fadeOnly ? stack.enterMs : stack.enterMs * 0.65
                easing.type: stack.fadeOnly ? Easing.OutCubic : Easing.BezierSpline
                easing.bezierCurve: stack.easeOut }
            NumberAnimation { property: "y"; from: stack.fadeOnly ? 0 : stack.height * 0.05; to: 0
                duration: stack.fadeOnly ? 0 : stack.enterMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: stack.fastInSlowOut }
        }
    }
    pushExit: Transition { PauseAnimation { duration: stack.enterMs } }
    popEnter: Transition { PauseAnimation { duration: 0 } }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0
                duration: stack.fadeOnly ? stack.exitMs : stack.exitMs * 0.65
                easing.type: stack.fadeOnly ? Easing.InCubic : Easing.BezierSpline
                easing.bezierCurve: stack.easeOut }
            NumberAnimation { property: "y"; from: 0; to: stack.fadeOnly ? 0 : stack.height * 0.05
                duration: stack.fadeOnly ? 0 : stack.exitMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: stack.fastInSlowOut }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
