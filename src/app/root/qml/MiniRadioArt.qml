import QtQuick
import Tarlo 1.0

// The radio tile: the station's artwork, else a radio icon at half the side
// on the primary container colour.
Rectangle {
    id: tile
    property string stationName: ""
    property string url: ""
    readonly property bool pictured: url.length > 0 && !stationArt.controller.showFallback
    objectName: "miniRadioArt"
    color: Theme.colors.primaryContainer
    clip: true
    ShellIcon {
        objectName: "miniRadioArtIcon"
        anchors.centerIn: parent
        visible: !tile.pictured
        name: "radio"
        size: tile.height / 2
        color: Theme.colors.onPrimaryContainer
    }
    ExternalArtworkImage {
        id: stationArt
        objectName: "miniRadioArtImage"
        anchors.fill: parent
        visible: tile.url.length > 0
        url: tile.url
        feature: Integrations.IntegrationFeature.radioNowPlaying
        cornerRadius: tile.radius
    }
}
