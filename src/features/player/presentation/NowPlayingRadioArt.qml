import QtQuick
import Tarlo 1.0

// A station's artwork: the address its now-playing metadata names, through
// the outside-artwork image (allowed hosts only, while the radio feature is
// on), or the radio placeholder.
Item {
    id: radioArt
    objectName: "nowPlayingRadioArt"
    property string artworkUrl: ""
    property real size: 300
    property string shape: ""
    readonly property real edge: Math.max(180, Math.min(680, size))
    readonly property real corner: shape === "square" ? 0 : shape === "circle" ? 999 : 12
    width: edge
    height: edge

    Component {
        id: placeholder
        Rectangle {
            objectName: "nowPlayingRadioPlaceholder"
            width: radioArt.edge
            height: radioArt.edge
            radius: Math.min(radioArt.corner, radioArt.edge / 2)
            color: Theme.colors.primaryContainer
            ShellIcon {
                anchors.centerIn: parent
                name: "radio"
                size: radioArt.edge * 0.4
                color: Theme.colors.onPrimaryContainer
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: radioArt.artworkUrl === ""
        sourceComponent: placeholder
    }
    ExternalArtworkImage {
        objectName: "nowPlayingRadioImage"
        anchors.fill: parent
        visible: radioArt.artworkUrl !== ""
        url: radioArt.artworkUrl
        feature: Integrations.IntegrationFeature.radioNowPlaying
        fallback: placeholder
        fit: 0
        // The picture takes the art shape's corners, as the placeholder does.
        cornerRadius: radioArt.corner
    }
}
