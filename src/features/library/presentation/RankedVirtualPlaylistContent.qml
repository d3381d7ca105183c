import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The body of a ranked virtual playlist (an artist's top tracks, the
// chart) in its desktop form: the header band with the artwork, the title,
// the subtitle and Play, Shuffle and Download, its fade into the page, the
// column header, then one row per track by rank. Rows without a song stay,
// dimmed when unavailable, with a search for the track.
ListView {
    id: content
    // The page's view-model: title, subtitle, canPlay, rows (a
    // RankedTrackRowsModel), headerMetrics(), play(), download(), tapRow(),
    // searchRow() and openRowMenu().
    property var playlist: null
    // Keys of the header's parts ("<keyPrefix>-desktop-header") and of the
    // actions; names of the rows and texts ("<namePrefix>Row-<rank>").
    property string keyPrefix: ""
    property string namePrefix: ""
    // The header artwork, made at artworkSize.
    property Component artwork: null
    readonly property real artworkSize: headerMetrics.artwork
    // Rows of the playing song show the marker in place of their rank.
    property PlaybackIndicatorSource indicators: null
    // The rows' download states.
    property var songStatus: null
    // Artwork and padding by the window's height.
    readonly property rankedHeaderMetrics headerMetrics: playlist.headerMetrics(Window.height)

    clip: true
    model: playlist ? playlist.rows : null
    header: Column {
        width: content.width
        Rectangle {
            objectName: content.keyPrefix + "-desktop-header"
            width: parent.width
            height: headerRow.implicitHeight + content.headerMetrics.paddingTop + content.headerMetrics.paddingBottom
            color: Theme.colors.surfaceContainerHigh
            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.topMargin: content.headerMetrics.paddingTop
                anchors.bottomMargin: content.headerMetrics.paddingBottom
                spacing: content.headerMetrics.gap
                Loader {
                    objectName: content.namePrefix + "Artwork"
                    Layout.alignment: Qt.AlignBottom
                    Layout.preferredWidth: content.artworkSize
                    Layout.preferredHeight: content.artworkSize
                    sourceComponent: content.artwork
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignBottom
                    spacing: 0
                    Text {
                        objectName: content.namePrefix + "Heading"
                        Layout.fillWidth: true
                        text: content.playlist ? content.playlist.title : ""
                        textFormat: Text.PlainText
                        font: Theme.text.weighted(Theme.text.displaySmall, Font.ExtraBold)
                        lineHeight: 1.1
                        elide: Text.ElideRight
                        color: Theme.colors.onSurface
                    }
                    Text {
                        objectName: content.namePrefix + "Subtitle"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        text: content.playlist ? content.playlist.subtitle : ""
                        textFormat: Text.PlainText
                        font: Theme.text.bodyMedium
                        elide: Text.ElideRight
                        color: Theme.colors.onSurfaceVariant
                    }
                    EntityActionBar {
                        Layout.topMargin: 20
                        enabled: !!content.playlist && content.playlist.canPlay
                        playKey: content.keyPrefix + "-play"
                        shuffleKey: content.keyPrefix + "-shuffle"
                        onPlay: content.playlist.play(false)
                        onShuffle: content.playlist.play(true)
                        EntitySecondaryAction {
                            key: content.keyPrefix + "-download"
                            icon: "download"
                            label: "Download"
                            onTriggered: content.playlist.download()
                        }
                    }
                }
            }
        }
        // The header's colour fades into the page; flat surfaces stay solid.
        Rectangle {
            objectName: content.keyPrefix + "-desktop-fade"
            readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
            width: parent.width
            height: 28
            color: Theme.colors.surface
            gradient: flat ? undefined : fade
            Gradient {
                id: fade
                GradientStop { position: 0; color: Theme.colors.surfaceContainerHigh }
                GradientStop { position: 1; color: Theme.colors.surface }
            }
        }
        // The columns of the rows below.
        Item {
            width: parent.width
            implicitHeight: trackHeader.implicitHeight
            AdaptiveTrackHeader {
                id: trackHeader
                objectName: content.namePrefix + "TrackHeader"
                x: 24
                width: parent.width - 48
                numberColumnWidth: 30
                leadingWidth: 82
                leadingGap: 12
                trailingWidth: 96
            }
        }
    }
    delegate: AdaptiveTrackRow {
        id: rankedRow
        required property int index
        required property string rowKey
        required property int rank
        required property bool hasSong
        required property string songId
        required property string albumId
        required property int status
        required property string coverArt
        required property int duration
        required title
        required artist
        required album
        required isRemote
        objectName: content.namePrefix + "Row-" + rank
        x: 24
        width: content.width - 48
        durationSeconds: duration
        opacity: status === TrackMatch.TrackMatchLabelKind.unavailable ? 0.58 : 1
        // Announced as the one playing while its song plays or loads.
        isActive: rowPlayback.active
        Accessible.role: Accessible.ListItem
        Accessible.name: title
        Accessible.selected: rowPlayback.active
        Accessible.description: rowPlayback.active ? "Now Playing" : ""
        SongPlaybackIndicator {
            id: rowPlayback
            source: content.indicators
            songId: rankedRow.hasSong ? rankedRow.songId : ""
        }
        leadingWidth: 82
        leading: Component {
            Row {
                spacing: 8
                Item {
                    width: 30
                    height: 44
                    SongPlaybackMarker {
                        objectName: content.namePrefix + "Marker-" + rankedRow.rank
                        anchors.centerIn: parent
                        playbackState: rowPlayback.state
                        size: 18
                    }
                    // Equal-width digits: ranks line up down the column.
                    TabularText {
                        objectName: content.namePrefix + "Rank-" + rankedRow.rank
                        anchors.centerIn: parent
                        visible: rowPlayback.state === SongPlayback.SongPlaybackIndicatorState.inactive
                        text: String(rankedRow.rank)
                        font: Theme.text.titleMedium
                        color: Theme.colors.onSurfaceVariant
                        opacity: 0.65
                    }
                }
                CoverArtImage {
                    width: 44
                    height: 44
                    size: 44
                    coverArtId: rankedRow.coverArt
                    isRemoteSource: rankedRow.isRemote
                }
            }
        }
        matchStatusLabel: hasSong ? null : statusLabel
        property Component statusLabel: Component {
            TrackMatchStatusLabel { kind: rankedRow.status }
        }
        trailingWidth: 96
        trailing: hasSong ? songActions : searchButton
        // The download state and "More", which opens the row's menu.
        property Component songActions: Component {
            Row {
                Item {
                    width: 48
                    height: 48
                    SongDownloadStatusIcon {
                        id: statusIcon
                        anchors.centerIn: parent
                        source: content.songStatus
                        songId: rankedRow.songId
                        onStartDownload: {
                            if (content.songStatus)
                                content.songStatus.startDownload(statusIcon, rankedRow.songId, rankedRow.albumId)
                        }
                    }
                }
                TarloIconButton {
                    id: more
                    objectName: content.namePrefix + "More-" + rankedRow.rank
                    width: 48
                    height: 48
                    text: IconSet.glyph("more_horiz")
                    font.family: IconSet.family
                    Accessible.name: "Show menu"
                    ToolTip.text: "Show menu"
                    ToolTip.visible: hovered
                    onClicked: content.playlist.openRowMenu(rankedRow.index,
                                                            more.mapToGlobal(more.width / 2, more.height / 2))
                }
            }
        }
        property Component searchButton: Component {
            TarloIconButton {
                readonly property bool matching: rankedRow.status === TrackMatch.TrackMatchLabelKind.matching
                objectName: content.namePrefix + "Search-" + rankedRow.rank
                enabled: !matching
                text: IconSet.glyph(matching ? "hourglass_empty" : "search")
                font.family: IconSet.family
                Accessible.name: matching ? "Matching" : "Search"
                ToolTip.text: matching ? "Matching" : "Search"
                ToolTip.visible: hovered
                onClicked: content.playlist.searchRow(rankedRow.index)
            }
        }
        onTapped: if (hasSong) content.playlist.tapRow(index)
        onLongPressed: if (hasSong) content.playlist.openRowMenu(index, null)
        onSecondaryTapDown: function(globalPosition) {
            if (hasSong)
                content.playlist.openRowMenu(index, globalPosition)
        }
    }
    footer: Item { width: content.width; height: 80 }
}
