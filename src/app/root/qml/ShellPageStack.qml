import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The window's page stack over the shell (below its notices): full pages
// and viewers that callers of the shell push, above everything the shell
// shows, which stays loaded beneath. Back and Escape pop the top page; the
// last pop gives the keyboard focus back to where it was before the first push.
FocusScope {
    id: nav
    objectName: "shellPageStack"
    // How a page comes and goes: the standard page transition, or the
    // viewers' fade (130 ms in, 170 ms out).
    enum Motion { Page, Viewer }
    property var router: null
    // Where the focus goes when what held it before the first push is gone.
    property Item fallbackFocus: null
    // The stack's first item is an empty floor, so every page leaves by a
    // plain pop.
    readonly property int depth: Math.max(0, stack.depth - 1)
    readonly property Item currentPage: nav.depth > 0 ? stack.currentItem : null
    readonly property bool reduceMotion: Theme.reduceMotion
    visible: nav.depth > 0 || stack.busy

    // Each page's motion and owner, in stack order.
    property var entries: []
    property Item focusBefore: null

    function motionMs(motion: int, reverse: bool): int {
        if (nav.reduceMotion)
            return 0
        if (motion === ShellPageStack.Motion.Viewer)
            return reverse ? 170 : 130
        return nav.router !== null ? nav.router.transitionMs(Routes.PageKind.standard, reverse, false) : 0
    }

    // Pushes `component` built with `props`; `owner` is the item whose
    // pages go with it (dropPagesOf). A page that must finish something
    // before it goes gives `leave`, called with the page on back and Escape
    // in place of the pop; the page then pops itself.
    function pushPage(component: Component, props: var, motion: int, owner: Item, leave: var) {
        if (nav.depth === 0 && !nav.restorePending)
            nav.focusBefore = nav.Window.activeFocusItem
        nav.restorePending = false
        stack.enterMs = motionMs(motion, false)
        stack.fadeOnly = motion === ShellPageStack.Motion.Viewer
        nav.entries = nav.entries.concat([{ motion: motion, owner: owner, leave: leave }])
        stack.push(component, props, stack.enterMs === 0 ? StackView.Immediate : StackView.PushTransition)
        nav.forceActiveFocus()
    }

    function popPage() {
        if (nav.depth === 0)
            return
        const top = nav.entries[nav.entries.length - 1]
        nav.entries = nav.entries.slice(0, nav.entries.length - 1)
        stack.exitMs = motionMs(top.motion, true)
        stack.fadeOnly = top.motion === ShellPageStack.Motion.Viewer
        stack.pop(stack.exitMs === 0 ? StackView.Immediate : StackView.PopTransition)
        if (nav.depth === 0)
            nav.restorePending = true
    }

    // The focus goes back once the last page has left: the stack hands it to
    // its floor on the way, and a click that popped may still be in delivery.
    property bool restorePending: false
    readonly property bool settled: restorePending && !stack.busy
    onSettledChanged: if (settled) Qt.callLater(nav.restoreFocus) // qmllint disable type

    // Takes off at once every page `owner` pushed and all above them: the
    // owner is going, and its pages with it.
    function dropPagesOf(owner: Item) {
        const first = nav.entries.findIndex(e => e.owner === owner)
        if (first < 0)
            return
        nav.entries = nav.entries.slice(0, first)
        stack.pop(stack.get(first, StackView.DontLoad), StackView.Immediate)
        if (first === 0)
            nav.restorePending = true
    }

    function restoreFocus() {
        if (!nav.restorePending || nav.depth > 0)
            return
        nav.restorePending = false
        const before = nav.focusBefore
        nav.focusBefore = null
        // A scope around the stack hands the focus back to its own focus
        // child: the stack must no longer be it.
        nav.focus = false
        if (before !== null && before !== nav.Window.contentItem && before.visible && before.enabled)
            before.forceActiveFocus()
        else if (nav.fallbackFocus !== null)
            nav.fallbackFocus.forceActiveFocus()
    }

    // Back and Escape: the top page leaves its own way, or is popped.
    function back() {
        if (nav.depth === 0)
            return
        const top = nav.entries[nav.entries.length - 1]
        if (top.leave !== null)
            top.leave(stack.currentItem)
        else
            popPage()
    }

    Keys.onEscapePressed: back()

    // Nothing beneath an open page takes the pointer.
    MouseArea {
        objectName: "shellPageStackShield"
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
    }

    PageStackView {
        id: stack
        objectName: "shellPageStackView"
        anchors.fill: parent
        initialItem: Item {}
    }
}
