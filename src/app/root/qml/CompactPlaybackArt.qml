import QtQuick
import Tarlo 1.0

// The small artwork of the compact players: the radio tile for radio art,
// else the song's cover (through the cover view: no address reaches QML),
// else the remote artwork tile of the item's artwork address.
Item {
    id: art
    property string coverArtId: ""
    property string artworkUrl: ""
    property bool radioArt: false
    property bool isExternalSource: false
    property string stationName: ""
    property real size: 48
    // The tiles' corners follow the cover-art shape; a circle is fully round.
    readonly property string shape: AlbumCards.coverArtShape
    property real radius: shape === "square" ? 0 : shape === "circle" ? size / 2
                        : size >= 96 ? 12 : size >= 40 ? 8 : 4
    width: size
    height: size

    MiniRadioArt {
        visible: art.radioArt
        anchors.fill: parent
        stationName: art.stationName
        url: art.artworkUrl
        radius: art.radius
    }
    CoverArtImage {
        objectName: "compactPlaybackCover"
        visible: !art.radioArt && art.coverArtId.length > 0
        anchors.fill: parent
        coverArtId: visible ? art.coverArtId : ""
        size: 600
        fit: 0
        shapeRole: CoverArtImageController.ShapeRole.cover
        fadeInDuration: 150
        loadPriority: 2
        isRemoteSource: art.isExternalSource
        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
    }
    MiniRemoteArt {
        visible: !art.radioArt && art.coverArtId.length === 0
        anchors.fill: parent
        url: visible ? art.artworkUrl : ""
        radius: art.radius
    }
}
