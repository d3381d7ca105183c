import QtQuick
import Tarlo 1.0

// The placeholder of a weekly playlist that is still fetched or matched:
// the equaliser glyph on the highest surface container.
Rectangle {
    objectName: "listenBrainzLoadingArtwork"
    color: Theme.colors.surfaceContainerHighest
    ShellIcon {
        anchors.centerIn: parent
        name: "hourglass_empty"
        size: 72
        color: Theme.colors.onSurfaceVariant
        opacity: 0.72
    }
}
