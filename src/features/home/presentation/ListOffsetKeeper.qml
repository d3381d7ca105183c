import QtQuick

// Keeps a list's scroll offset under its storage key, so that a list made
// again (its page left and shown again) opens where it was left. The
// offset goes back once the list has rows and a height: before that the
// list lays itself out again from the top.
QtObject {
    id: keeper
    required property ListView list
    // () => the saved offset, and (offset) => nothing.
    property var load: null
    property var store: null
    property bool restored: false

    function restore() {
        if (restored || !list || list.count === 0 || list.height <= 0 || !load)
            return
        restored = true
        const offset = load() // qmllint disable type
        // Laid out first, so that the content's height is known.
        list.forceLayout()
        if (offset > 0)
            list.contentY = list.originY + Math.min(offset, Math.max(0, list.contentHeight - list.height))
    }

    property Connections watcher: Connections {
        target: keeper.list
        function onCountChanged() { keeper.restore() }
        function onHeightChanged() { keeper.restore() }
        function onContentYChanged() {
            if (keeper.restored && keeper.store)
                keeper.store(keeper.list.contentY - keeper.list.originY) // qmllint disable type
        }
    }
    Component.onCompleted: restore()
}
