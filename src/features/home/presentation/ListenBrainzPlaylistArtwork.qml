import QtQuick
import Tarlo 1.0

// A weekly playlist's artwork: its own picture (an http(s) address the
// view-model let through, loaded by the external-artwork path under the
// integration policy), else the mosaic of its tracks' covers.
Item {
    id: artwork
    objectName: "listenBrainzPlaylistArtwork"
    property string imageUrl: ""
    property var covers: []
    property real size: 200
    property real cornerRadius: AlbumCards.coverArtShape === "square" ? 0
                                       : size >= 96 ? 12 : size >= 40 ? 8 : 4

    width: size
    height: size

    Component {
        id: mosaic
        PlaylistCoverMosaic {
            objectName: "listenBrainzPlaylistMosaic"
            covers: artwork.covers
            size: artwork.size
            cornerRadius: artwork.cornerRadius
            fallbackIcon: "auto_awesome"
        }
    }

    Loader {
        anchors.fill: parent
        active: artwork.imageUrl.length === 0
        sourceComponent: mosaic
    }
    ExternalArtworkImage {
        objectName: "listenBrainzPlaylistImage"
        anchors.fill: parent
        visible: artwork.imageUrl.length > 0
        url: visible ? artwork.imageUrl : ""
        feature: Integrations.IntegrationFeature.listenBrainzWeeklyPlaylists
        cornerRadius: artwork.cornerRadius
        fallback: mosaic
    }
}
