import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One weekly recommendation that is not a library row (or any of them in
// the desktop list beside the showcase card): the playing marker, a spinner
// while it is matched, else its number; a search for a track the library
// lacks. Only a row with a song plays; an unresolved one is dimmed.
AdaptiveTrackRow {
    id: tile
    property int number: 0
    property string songId: ""
    property bool hasSong: false
    property bool pending: false
    property bool unresolved: false
    // A TrackMatch.TrackMatchLabelKind.
    property int status: TrackMatch.TrackMatchLabelKind.none
    property PlaybackIndicatorSource indicators: null
    property real rowHeight: 64
    // Keys of the trailing button, after this prefix and the number.
    property string keyPrefix: "weekly"
    signal play()
    signal search()

    readonly property int playbackState: hasSong ? indicator.state : SongPlayback.SongPlaybackIndicatorState.inactive

    SongPlaybackIndicator {
        id: indicator
        source: tile.indicators
        songId: tile.hasSong ? tile.songId : ""
    }

    minHeight: rowHeight
    leadingGap: 6
    paddingStart: 12
    paddingEnd: 12
    paddingTop: 8
    paddingBottom: 8
    showAlbum: true
    isActive: playbackState !== SongPlayback.SongPlaybackIndicatorState.inactive
    opacity: unresolved ? 0.58 : 1
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: isActive
    Accessible.description: isActive ? "Now Playing" : ""

    leading: Component {
        Item {
            implicitHeight: 24
            SongPlaybackMarker {
                anchors.centerIn: parent
                visible: tile.isActive
                playbackState: tile.playbackState
                size: 18
            }
            TarloBusyIndicator {
                objectName: tile.keyPrefix + "RowSpinner-" + tile.number
                anchors.centerIn: parent
                visible: !tile.isActive && tile.pending
                running: visible
                width: 18
                height: 18
            }
            Text {
                objectName: tile.keyPrefix + "RowNumber-" + tile.number
                anchors.fill: parent
                visible: !tile.isActive && !tile.pending
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: tile.number
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14 * Theme.textScale
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    matchStatusLabel: status !== TrackMatch.TrackMatchLabelKind.none ? statusLabel : null
    property Component statusLabel: Component {
        TrackMatchStatusLabel { kind: tile.status }
    }

    trailing: hasSong ? null : searchButton
    property Component searchButton: Component {
        TarloIconButton {
            objectName: tile.keyPrefix + "RowSearch-" + tile.number
            width: 48
            height: 48
            enabled: !tile.pending
            text: IconSet.glyph(tile.pending ? "hourglass_empty" : "search")
            font.family: IconSet.family
            Accessible.name: tile.pending ? "Matching" : "Search"
            ToolTip.text: tile.pending ? "Matching" : "Search"
            ToolTip.visible: hovered
            onClicked: tile.search()
        }
    }

    onTapped: if (hasSong) tile.play()
}
