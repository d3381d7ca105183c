import QtQuick
import Tarlo 1.0

// The "This Is" artwork: its cover, the covers in turn, the artist's outside
// photo, else the placeholder, rounded by the cover-art shape for its size.
// While the covers rotate, a change cross-fades over 1400 ms: the old cover
// leaves as the new one comes in, both settling from 1.025 to 1.0. Reduced
// motion swaps at once.
Item {
    id: slideshow
    // The ArtistVirtualPlaylistArtwork state it shows.
    property var artwork: null
    readonly property int kind: artwork ? artwork.kind : VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.placeholder
    readonly property string coverArtId: artwork && (kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.cover || kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.slideshow)
                                         ? artwork.currentCoverArtId : ""
    readonly property bool rotating: kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.slideshow
    property real size: 200
    property int fetchSize: 600
    readonly property real cornerRadius: artwork ? Math.min(artwork.cornerRadiusFor(AlbumCards.coverArtShape, size),
                                                            size / 2) : 0
    property string placeholderIcon: "queue_music"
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
        visible: opacity > 0 && (slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.cover || slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.slideshow)
        objectName: slideshow.objectName + "Leaving"
        anchors.fill: parent
        opacity: 0
        size: slideshow.size
        fetchSize: slideshow.fetchSize
        borderRadius: slideshow.cornerRadius
        placeholderIcon: slideshow.placeholderIcon
    }
    CoverArtImage {
        id: current
        objectName: slideshow.objectName + "Current"
        visible: slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.cover || slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.slideshow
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
    ExternalArtworkImage {
        objectName: slideshow.objectName + "Fallback"
        anchors.fill: parent
        visible: slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.fallback
        url: visible ? slideshow.artwork.fallbackImageUrl : ""
        cornerRadius: slideshow.cornerRadius
        fallback: placeholder
    }
    Loader {
        anchors.fill: parent
        active: slideshow.kind === VirtualPlaylistArtwork.VirtualPlaylistArtworkKind.placeholder
        sourceComponent: placeholder
    }
    Component {
        id: placeholder
        Rectangle {
            radius: slideshow.cornerRadius
            color: Theme.colors.surfaceContainerHighest
            ShellIcon {
                anchors.centerIn: parent
                name: slideshow.placeholderIcon
                size: slideshow.size * 0.34
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
}
