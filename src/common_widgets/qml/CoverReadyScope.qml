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
    // Set only through coverReady() and a new identity.
    property bool ready: false
    property bool fromMemory: false

    // Called by a cover image below.
    function coverReady(fromMemory) {
        scope.fromMemory = fromMemory
        scope.ready = true
    }
    function reset() {
        scope.fromMemory = false
        scope.ready = false
    }
    onCoverArtIdChanged: reset()
    onRevisionChanged: reset()
}
