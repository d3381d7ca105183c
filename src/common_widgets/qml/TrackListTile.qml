import QtQuick
import Tarlo 1.0

// The standard song row of the library, album, playlist and home lists: the
// song's artwork or track number with the playing marker, laid out by
// AdaptiveTrackRow. `song` is a song row as the list model gives it (id,
// title, artist, album, track, duration, coverArt, coverArtRevision,
// isExternal); `indicators` is the app's PlaybackIndicatorSource.
AdaptiveTrackRow {
    id: tile
    property var song: ({})
    property PlaybackIndicatorSource indicators: null
    property bool showArtwork: false
    readonly property string songId: song && song.id !== undefined ? song.id : ""
    readonly property int playbackState: indicator.state
    readonly property real artworkSize: Theme.trackRowArtworkSize

    SongPlaybackIndicator {
        id: indicator
        source: tile.indicators
        songId: tile.songId
    }

    title: song && song.title ? song.title : ""
    artist: song && song.artist ? song.artist : ""
    album: song && song.album ? song.album : ""
    durationSeconds: song && song.duration > 0 ? song.duration : 0
    isRemote: !!(song && song.isExternal)
    isActive: indicator.active
    badge: false
    leadingWidth: showArtwork ? artworkSize : 32
    leading: showArtwork ? artworkLeading : numberLeading

    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: indicator.active
    Accessible.description: indicator.active ? "Now Playing" : ""

    Component {
        id: artworkLeading
        Item {
            ArtworkPlaybackMarker {
                anchors.centerIn: parent
                width: tile.artworkSize
                height: tile.artworkSize
                playbackState: tile.playbackState
                markerSize: 16
                CoverArtImage {
                    objectName: "trackTileArtwork"
                    anchors.fill: parent
                    coverArtId: tile.song && tile.song.coverArt ? tile.song.coverArt : ""
                    size: 80
                    fit: 0
                    placeholderIcon: "album_outlined"
                    fadeInDuration: 150
                    loadPriority: 1
                    revision: tile.song && tile.song.coverArtRevision ? tile.song.coverArtRevision : 0
                    isRemoteSource: tile.isRemote
                    remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                }
            }
        }
    }
    Component {
        id: numberLeading
        Item {
            Text {
                objectName: "trackTileNumber"
                visible: tile.playbackState === SongPlayback.SongPlaybackIndicatorState.inactive && tile.song && tile.song.track > 0
                anchors.centerIn: parent
                width: 32
                horizontalAlignment: Text.AlignHCenter
                text: visible ? String(tile.song.track) : ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font: tile.secondaryFont
                color: tile.secondaryColor
            }
            SongPlaybackMarker {
                objectName: "trackTileMarker"
                anchors.centerIn: parent
                playbackState: tile.playbackState
                size: 18
            }
        }
    }
}
