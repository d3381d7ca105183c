import QtQuick
import Tarlo 1.0

// The artwork of a playlist card of the showcase: a known, loaded weekly
// playlist shows its own artwork, any other weekly card the loading
// placeholder, the chart the mosaic of its matched covers. Only the one
// shown is made: album slides carry this too, and show none.
Item {
    id: art
    objectName: "showcasePlaylistArtwork"
    // A playlist slide's artwork; any other kind shows nothing.
    property int kind: HomeShowcase.HomeShowcaseKind.none
    property bool hasPlaylist: false
    property bool loading: false
    property string imageUrl: ""
    property var covers: []
    property real size: 200
    // The card's corners: the loading picture, the playlist's picture and
    // the mosaic each round their own, since a card clips only square.
    property real cornerRadius: AlbumCards.coverArtShape === "square" ? 0 : size >= 96 ? 12 : size >= 40 ? 8 : 4

    width: size
    height: size

    Loader {
        anchors.fill: parent
        sourceComponent: art.kind === HomeShowcase.HomeShowcaseKind.listenBrainz ? (art.hasPlaylist && !art.loading ? playlistArtwork : loadingArtwork)
                         : art.kind === HomeShowcase.HomeShowcaseKind.trending ? chartMosaic : null
    }
    Component {
        id: playlistArtwork
        ListenBrainzPlaylistArtwork {
            size: art.size
            cornerRadius: art.cornerRadius
            imageUrl: art.imageUrl
            covers: art.covers
        }
    }
    Component {
        id: loadingArtwork
        ListenBrainzLoadingArtwork {
            radius: art.cornerRadius
        }
    }
    Component {
        id: chartMosaic
        PlaylistCoverMosaic {
            covers: art.covers
            size: art.size
            cornerRadius: art.cornerRadius
            fallbackIcon: "trending_up"
        }
    }
}
