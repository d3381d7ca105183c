import QtQuick
import Tarlo 1.0

// The "This Is" cover. While the covers rotate, a change cross-fades over
// 1400 ms: the old cover leaves as the new one comes in, both settling from
// 1.025 to 1.0. Reduced motion swaps at once.
Item {
    id: slideshow
    property string coverArtId: ""
    property bool rotating: false
    property real size: 200
    property int fetchSize: 600
    property real cornerRadius: 12
    property string placeholderIcon: "\u2630"
    // The cover the last change took away (tests read it).
    readonly property string leavingCoverArtId: leaving.coverArtId
    readonly property bool changing: change.running
    property string shownCoverArtId: ""

    function settle() {
        change.stop()
        leaving.opacity = 0
        leaving.scale = 1
        current.opacity = 1
        current.scale = 1
    }

    onCoverArtIdChanged: {
        const old = shownCoverArtId
        shownCoverArtId = coverArtId
        if (!rotating || Theme.reduceMotion || old === "" || old === coverArtId) {
            settle()
            return
        }
        leaving.coverArtId = old
        change.restart()
    }
    Component.onCompleted: shownCoverArtId = coverArtId

    CoverArtImage {
        id: leaving
        objectName: slideshow.objectName + "Leaving"
        anchors.fill: parent
        visible: opacity > 0
        opacity: 0
        size: slideshow.size
        fetchSize: slideshow.fetchSize
        borderRadius: slideshow.cornerRadius
        placeholderIcon: slideshow.placeholderIcon
    }
    CoverArtImage {
        id: current
        objectName: slideshow.objectName + "Current"
        anchors.fill: parent
        size: slideshow.size
        fetchSize: slideshow.fetchSize
        borderRadius: slideshow.cornerRadius
        coverArtId: slideshow.coverArtId
        placeholderIcon: slideshow.placeholderIcon
    }
    ParallelAnimation {
        id: change
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 1400; easing.type: Easing.OutCubic }
        NumberAnimation { target: current; property: "scale"; from: 1.025; to: 1; duration: 1400; easing.type: Easing.OutCubic }
        NumberAnimation { target: leaving; property: "opacity"; from: 1; to: 0; duration: 1400; easing.type: Easing.InCubic }
        NumberAnimation { target: leaving; property: "scale"; from: 1.025; to: 1; duration: 1400; easing.type: Easing.OutCubic }
    }
}
