import QtQuick
import Tarlo 1.0

// Artwork with the playing marker in a round badge over its bottom-end
// corner (2 px past it on both axes, not clipped); the artwork alone when
// the song is not playing.
Item {
    id: holder
    property int playbackState: SongPlayback.SongPlaybackIndicatorState.inactive
    property real markerSize: 16
    default property alias content: slot.data

    Item { id: slot; anchors.fill: parent }

    // Made only while the song plays or loads: a list shows many rows and
    // at most one of them playing.
    Loader {
        active: holder.playbackState !== SongPlayback.SongPlaybackIndicatorState.inactive
        x: holder.width - holder.markerSize - 8 + 2
        y: holder.height - holder.markerSize - 8 + 2
        sourceComponent: Rectangle {
            objectName: "artworkPlaybackBadge"
            width: holder.markerSize + 8
            height: width
            radius: width / 2
            color: Theme.colors.surface
            border.width: 2
            border.color: Theme.colors.surface
            SongPlaybackMarker {
                anchors.centerIn: parent
                playbackState: holder.playbackState
                size: holder.markerSize
            }
        }
    }
}
