import QtQuick
import Tarlo 1.0

// The track list beside a weekly playlist slide on desktop: every
// recommendation as a compact tile, played from any matched one, searched
// for an unmatched one; "Loading playlist..." until the playlist first
// shows tracks, "No Tracks Yet" for a playlist without any.
Item {
    id: songs
    objectName: "listenBrainzDesktopSongList"
    property var model: null
    property PlaybackIndicatorSource indicators: null
    readonly property int bodyState: model ? model.bodyState : ListBodies.ListBodyState.loading

    Text {
        objectName: "listenBrainzDesktopSongListMessage"
        anchors.centerIn: parent
        visible: songs.bodyState !== ListBodies.ListBodyState.list
        text: songs.bodyState === ListBodies.ListBodyState.empty ? "No Tracks Yet" : "Loading playlist..."
        textFormat: Text.PlainText
        font.pixelSize: 14 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }

    ListView {
        id: rows
        objectName: songs.model ? songs.model.storageKey : ""
        anchors.fill: parent
        visible: songs.bodyState === ListBodies.ListBodyState.list
        clip: true
        model: songs.model ? songs.model.rows : null
        ListOffsetKeeper {
            list: rows
            load: () => songs.model ? songs.model.savedOffset() : 0
            store: offset => { if (songs.model) songs.model.saveOffset(offset) }
        }
        delegate: ListenBrainzRecommendationTile {
            required property int index
            required number
            required hasSong
            required pending
            required unresolved
            required songId
            required status
            required title
            required artist
            required album
            required property int duration
            required isRemote
            width: ListView.view.width
            keyPrefix: "lbDesktop"
            rowHeight: 48
            leadingWidth: 32
            durationSeconds: duration
            indicators: songs.indicators
            onPlay: songs.model.tapRow(index)
            onSearch: songs.model.searchRow(index)
        }
    }
}
