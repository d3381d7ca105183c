import QtQuick
import Tarlo 1.0

// The artwork tile of an item with only an artwork address: that image,
// else a music note at half the side on the secondary container colour.
Rectangle {
    id: tile
    property string url: ""
    objectName: "miniRemoteArt"
    color: Theme.colors.secondaryContainer
    clip: true
    ShellIcon {
        objectName: "miniRemoteArtIcon"
        anchors.centerIn: parent
        visible: tile.url.length === 0 || remote.controller.showFallback
        name: "music_note"
        size: tile.height / 2
        color: Theme.colors.onSecondaryContainer
    }
    ExternalArtworkImage {
        id: remote
        objectName: "miniRemoteArtImage"
        anchors.fill: parent
        visible: tile.url.length > 0
        url: tile.url
        cornerRadius: tile.radius
    }
}
