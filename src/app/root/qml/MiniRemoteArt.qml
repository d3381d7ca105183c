import QtQuick
import Tarlo 1.0

// The artwork tile without an image: a music note on the container colour.
Rectangle {
    objectName: "miniRemoteArt"
    color: Theme.colors.surfaceContainerHigh
    ShellIcon {
        anchors.centerIn: parent
        name: "music_note"
        size: parent.height * 0.45
        color: Theme.colors.onSurfaceVariant
    }
}
