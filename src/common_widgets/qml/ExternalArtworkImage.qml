import QtQuick
import Tarlo 1.0

// Artwork from an outside host, through the cover-art cache, only while the
// integration policy allows it; otherwise the caller's fallback.
Item {
    id: artwork
    // A biased picture is larger than the box.
    clip: !isNaN(verticalBias)
    property string url: ""
    // The online feature the image belongs to
    // (Integrations.IntegrationFeature.<member>); unset for none.
    property alias feature: controller.feature
    property Component fallback: null
    // 0 cover, 1 contain, 2 fill.
    property int fit: 0
    property int horizontalAlignment: Image.AlignHCenter
    property int verticalAlignment: Image.AlignVCenter
    // Covering the box, the picture's place from its top (-1) through its
    // middle (0) to its bottom (1), in between as well; unset (NaN), the
    // vertical alignment holds.
    property real verticalBias: NaN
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
        readonly property bool biased: !isNaN(artwork.verticalBias) && artwork.fit === 0 && implicitWidth > 0
                                       && implicitHeight > 0 && artwork.cornerRadius <= 0
        readonly property real coverScale: biased ? Math.max(artwork.width / implicitWidth, artwork.height / implicitHeight) : 1
        x: biased ? (artwork.width - width) / 2 : 0
        y: biased ? (artwork.height - height) * (artwork.verticalBias + 1) / 2 : 0
        width: biased ? implicitWidth * coverScale : artwork.width
        height: biased ? implicitHeight * coverScale : artwork.height
        source: controller.source
        visible: status === Image.Ready && !controller.showFallback
        asynchronous: true
        cache: false
        fillMode: biased || artwork.fit === 2 ? Image.Stretch : artwork.fit === 1 ? Image.PreserveAspectFit : Image.PreserveAspectCrop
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
