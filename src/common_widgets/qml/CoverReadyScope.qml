import QtQuick

// Tells what it holds when the cover below it has painted. A cover image
// reports to the nearest scope above it, and the report goes no further.
// A new cover identity (id, revision) starts over.
Item {
    id: scope
    readonly property bool isCoverReadyScope: true
    property string coverArtId: ""
    property int revision: 0
    // The notifier: the cover has painted, and whether it came from memory.
    readonly property bool ready: notifier.ready
    readonly property bool fromMemory: notifier.fromMemory
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    QtObject {
        id: notifier
        property bool ready: false
        property bool fromMemory: false
    }

    // Called by a cover image below.
    function coverReady(fromMemory) {
        notifier.fromMemory = fromMemory
        notifier.ready = true
    }
    function reset() {
        notifier.fromMemory = false
        notifier.ready = false
    }
    onCoverArtIdChanged: reset()
    onRevisionChanged: reset()

    Item { id: holder; anchors.fill: parent }
}
