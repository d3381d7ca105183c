import QtQuick
import Tarlo 1.0

// The artwork of a playlist card of the showcase: a known, loaded weekly
// playlist shows its own artwork, any other weekly card the loading
// placeholder, the chart the mosaic of its matched covers.
Item {
    id: art
    objectName: "showcasePlaylistArtwork"
    // "listenBrainz" or "trending"; anything else shows nothing.
    property string kind: ""
    property bool hasPlaylist: false
    property bool loading: false
    property string imageUrl: ""
    property var covers: []
    property real size: 200

    width: size
    height: size

    ListenBrainzPlaylistArtwork {
        anchors.fill: parent
        visible: art.kind === "listenBrainz" && art.hasPlaylist && !art.loading
        size: art.size
        imageUrl: visible ? art.imageUrl : ""
        covers: art.covers
    }
    ListenBrainzLoadingArtwork {
        anchors.fill: parent
        visible: art.kind === "listenBrainz" && !(art.hasPlaylist && !art.loading)
    }
    PlaylistCoverMosaic {
        visible: art.kind === "trending"
        covers: art.covers
        size: art.size
        fallbackIcon: "trending_up"
    }
}
