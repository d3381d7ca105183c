import QtQuick
import Tarlo 1.0

// The artwork tile of an item with only an artwork address: that image,
// else a music note on the container colour.
Rectangle {
    id: tile
    property string url: ""
    objectName: "miniRemoteArt"
    color: Theme.colors.surfaceContainerHigh
    clip: true
    ShellIcon {
        anchors.centerIn: parent
        visible: tile.url.length === 0 || remote.controller.showFallback
        name: "music_note"
        size: parent.height * 0.45
        color: Theme.colors.onSurfaceVariant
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
