import QtQuick
import Tarlo 1.0

// The cover in the full-screen viewer: a small preview at once, then the
// full-resolution image faded in over it; the preview goes once that fade
// has ended. A failed full-resolution load leaves the preview.
Item {
    id: viewer
    property string coverArtId: ""
    property int previewSize: 300
    property real side: 300
    property bool isRemoteSource: false
    property bool fullResolutionReady: false
    property bool previewRemoved: false

    width: side
    height: side

    // A view reused for another cover starts over from its preview: the
    // ready flag of the last cover says nothing about this one.
    onCoverArtIdChanged: {
        fullResolutionReady = false
        previewRemoved = false
    }

    Loader {
        objectName: "coverArtViewerPreviewLayer"
        anchors.fill: parent
        active: !viewer.previewRemoved
        sourceComponent: CoverArtImage {
            placeholderIcon: "album_outlined"
            objectName: "coverArtViewerPreview"
            coverArtId: viewer.coverArtId
            size: viewer.previewSize
            width: viewer.side
            height: viewer.side
            fit: 1
            fadeInDuration: 0
            showPlaceholderWhileLoading: true
            showPlaceholderOnError: true
            loadPriority: 2
            isRemoteSource: viewer.isRemoteSource
        }
    }

    Item {
        id: fullLayer
        objectName: "coverArtViewerFullResolutionLayer"
        anchors.fill: parent
        enabled: false
        opacity: viewer.fullResolutionReady ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.reduceMotion ? 0 : 120
                easing.type: Easing.OutCubic
            }
        }
        onOpacityChanged: {
            if (opacity >= 1 && viewer.fullResolutionReady)
                viewer.previewRemoved = true
        }
        CoverArtImage {
            placeholderIcon: "album_outlined"
            objectName: "coverArtViewerFullResolution"
            coverArtId: viewer.coverArtId
            size: 1600
            width: viewer.side
            height: viewer.side
            fit: 1
            fadeInDuration: 0
            showPlaceholderWhileLoading: false
            showPlaceholderOnError: false
            decodeAtFetchSize: true
            loadPriority: 2
            isRemoteSource: viewer.isRemoteSource
            onImageReady: viewer.fullResolutionReady = true
        }
    }
}
