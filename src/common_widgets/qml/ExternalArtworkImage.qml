import QtQuick
import Tarlo 1.0

// Artwork from an outside host, through the cover-art cache, only while the
// integration policy allows it; otherwise the caller's fallback.
Item {
    id: artwork
    property string url: ""
    // The online feature the image belongs to
    // (Integrations.IntegrationFeature.<member>); unset for none.
    property alias feature: controller.feature
    property Component fallback: null
    // 0 cover, 1 contain, 2 fill.
    property int fit: 0
    property int horizontalAlignment: Image.AlignHCenter
    property int verticalAlignment: Image.AlignVCenter
    // Corners cut into the image; 0 for square ones.
    property real cornerRadius: 0
    readonly property alias controller: controller

    ExternalArtworkImageController {
        id: controller
        url: artwork.url
        cornerRadius: artwork.cornerRadius
        viewSize: Qt.size(artwork.width, artwork.height)
        fit: artwork.fit
    }

    Image {
        id: picture
        objectName: "externalArtworkPicture"
        anchors.fill: parent
        source: controller.source
        visible: status === Image.Ready && !controller.showFallback
        asynchronous: true
        cache: false
        fillMode: artwork.fit === 1 ? Image.PreserveAspectFit : artwork.fit === 2 ? Image.Stretch : Image.PreserveAspectCrop
        horizontalAlignment: artwork.horizontalAlignment
        verticalAlignment: artwork.verticalAlignment
        onStatusChanged: controller.imageStatusChanged(status, source)
    }

    Loader {
        objectName: "externalArtworkFallback"
        anchors.fill: parent
        active: controller.showFallback && artwork.fallback !== null
        sourceComponent: artwork.fallback
    }
}
