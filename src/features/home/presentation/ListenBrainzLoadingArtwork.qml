import QtQuick
import Tarlo 1.0

// The placeholder of a weekly playlist that is still fetched or matched:
// the equaliser glyph on the highest surface container.
Rectangle {
    objectName: "listenBrainzLoadingArtwork"
    color: Theme.colors.surfaceContainerHighest
    ShellIcon {
        objectName: "listenBrainzLoadingArtworkIcon"
        anchors.centerIn: parent
        name: "graphic_eq"
        size: 72
        color: Theme.colors.onSurfaceVariant
        opacity: 0.72
    }
}
