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
    // height; fade-only: a plain fade. Going back runs the mirror image.
    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1
                duration: stack.fadeOnly ? stack.enterMs : stack.enterMs * 0.65
                easing.type: Easing.OutCubic }
            NumberAnimation { property: "y"; from: stack.fadeOnly ? 0 : stack.height * 0.05; to: 0
                duration: stack.fadeOnly ? 0 : stack.enterMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1.0, 1.0] }
        }
    }
    pushExit: Transition { PauseAnimation { duration: stack.enterMs } }
    popEnter: Transition { PauseAnimation { duration: 0 } }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0
                duration: stack.fadeOnly ? stack.exitMs : stack.exitMs * 0.65
                easing.type: Easing.InCubic }
            NumberAnimation { property: "y"; from: 0; to: stack.fadeOnly ? 0 : stack.height * 0.05
                duration: stack.fadeOnly ? 0 : stack.exitMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: [0.8, 0.0, 0.6, 1.0, 1.0, 1.0] }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
