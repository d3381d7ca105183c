import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One branch's page stack. It follows the router's stack for the branch:
// pages above the common part are popped, new ones pushed, each with the
// transition of its page kind.
PageStackView {
    id: stack
    objectName: "shellBranch" + branch
    property int branch: 0
    property var router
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
}
