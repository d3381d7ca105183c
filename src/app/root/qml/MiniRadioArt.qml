import QtQuick
import Tarlo 1.0

// The radio tile: the station's artwork, else its initial on the control
// fill.
Rectangle {
    id: tile
    property string stationName: ""
    property string url: ""
    readonly property bool pictured: url.length > 0 && !stationArt.controller.showFallback
    objectName: "miniRadioArt"
    color: Theme.colors.controlFill
    clip: true
    ShellIcon {
        anchors.centerIn: parent
        visible: !tile.pictured && parent.stationName.trim().length === 0
        name: "radio"
        size: parent.height * 0.4
        color: Theme.colors.onControlFill
    }
    Text {
        anchors.centerIn: parent
        visible: !tile.pictured && parent.stationName.trim().length > 0
        text: parent.stationName.trim().charAt(0).toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: parent.height * 0.4
        font.weight: Font.Bold
        color: Theme.colors.onControlFill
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
