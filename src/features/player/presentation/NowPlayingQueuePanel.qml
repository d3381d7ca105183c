import QtQuick
import Tarlo 1.0

// The queue sheet inside a now-playing panel: its close button closes the
// panel, and the list starts where the body's last queue panel left it.
QueueSheet {
    id: panel
    property NowPlayingBodyModel bodyModel: null
    // Called by the close button.
    property var closeAction: null
    property bool restored: false
    onCloseRequested: if (panel.closeAction !== null) panel.closeAction() // qmllint disable type

    function restore() {
        if (restored || bodyModel === null || list === null || list.count === 0) // qmllint disable type
            return
        restored = true
        list.contentY = Math.min(bodyModel.queueScrollOffset, Math.max(0, list.contentHeight - list.height))
    }
    Component.onCompleted: restore()
    Connections {
        target: panel.list
        function onCountChanged() { panel.restore() }
        function onContentYChanged() {
            if (panel.restored && panel.bodyModel !== null)
                panel.bodyModel.queueScrollOffset = panel.list.contentY // qmllint disable type
        }
    }
}
