import QtQuick
import Tarlo 1.0

// Outside artwork full screen (an internet radio's now-playing art),
// requested under the radio feature, with the radio placeholder.
CoverArtViewerFrame {
    id: screen
    objectName: "remoteArtViewerScreen"
    property string url: ""

    ExternalArtworkImage {
        objectName: "remoteArtViewerImage"
        anchors.fill: parent
        url: screen.url
        feature: Integrations.IntegrationFeature.radioNowPlaying
        fit: 1
        fallback: Component { RadioArtPlaceholder { side: screen.side } }
    }
}
