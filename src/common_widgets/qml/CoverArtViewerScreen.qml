import QtQuick
import Tarlo 1.0

// A library cover full screen: the preview first, then the cover at 1,600
// pixels, with a hero flight from the cover that was tapped.
CoverArtViewerFrame {
    id: screen
    objectName: "coverArtViewerScreen"
    property string coverArtId: ""
    property string heroTag: ""
    property int previewSize: 200
    property bool isRemoteSource: false

    HeroCoverArt {
        id: hero
        objectName: "coverArtViewerHero"
        anchors.fill: parent
        heroTag: screen.heroTag
        coverArtId: screen.coverArtId
        cornerRadius: 0
        isRemoteSource: screen.isRemoteSource
        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
        // The hero shows the progressive image, not a plain cover.
        showCover: false
        ProgressiveCoverArtViewerImage {
            objectName: "coverArtViewerImage"
            anchors.fill: parent
            coverArtId: screen.coverArtId
            previewSize: screen.previewSize
            side: screen.side
            isRemoteSource: screen.isRemoteSource
        }
    }
}
