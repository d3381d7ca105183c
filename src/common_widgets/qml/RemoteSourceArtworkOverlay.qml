import QtQuick
import Tarlo 1.0

// Artwork with the remote mark over its top-left corner when the item comes
// from an outside source: the pill from a side of 96 on, the circle below
// or when the side cannot be measured. The mark neither clips nor resizes
// the artwork.
Item {
    id: overlay
    property bool isRemoteSource: false
    // Whether the mark may show at all.
    property int policy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
    // The artwork's size when the caller knows it; not positive for none.
    property real boxWidth: -1
    property real boxHeight: -1
    default property alias artwork: holder.data
    readonly property bool marked: Remote.marksArtwork(isRemoteSource, policy)
    readonly property int variant: marked ? Remote.artworkVariant(boxWidth, boxHeight, width, height) : RemoteSource.RemoteSourceIndicatorVariant.compactArtwork

    implicitWidth: boxWidth > 0 ? boxWidth : holder.childrenRect.width
    implicitHeight: boxHeight > 0 ? boxHeight : holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }

    // Made only where it shows: grids hold hundreds of covers.
    Loader {
        objectName: "remoteSourceArtworkMark"
        active: overlay.marked
        x: overlay.variant === RemoteSource.RemoteSourceIndicatorVariant.artwork ? 6 : 4
        y: x
        sourceComponent: RemoteSourceIndicator { variant: overlay.variant }
    }
}
