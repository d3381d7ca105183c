import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The artist's "This Is" page in its desktop form: the header with the
// artwork and actions, then every top track by rank; rows without a song
// say whether they are still being matched or unavailable.
FocusScope {
    id: screen
    objectName: "artistTopTracksScreen"
    property ArtistTopTracksPlaylistViewModel model: null
    // The song menu and the rows' download states.
    property var entityMenu: null
    property var songStatus: null
    // The app's PlaybackIndicatorSource: rows of the playing song show the
    // marker in place of their rank.
    property PlaybackIndicatorSource indicators: null
    signal back()
    readonly property string bodyState: model ? model.bodyState : "loading"

    Connections {
        target: screen.model
        function onRowMenuReady(songId, anchor) {
            if (screen.entityMenu)
                screen.entityMenu.openFor("song", songId, screen, anchor)
        }
        function onRowMenuFromFields(row, anchor) {
            if (screen.entityMenu)
                screen.entityMenu.openFor("songFields", row, screen, anchor)
        }
    }

    Rectangle {
        id: bar
        objectName: "artistTopTracksBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "artistTopTracksBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "artistTopTracksTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : "Playlist"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.bodyState === "loading" || screen.bodyState === "tracksLoading" ? shimmer
                       : screen.bodyState === "error" ? artistError
                       : screen.bodyState === "notFound" ? notFound
                       : screen.bodyState === "tracksError" ? tracksError
                       : screen.bodyState === "empty" ? empty
                       : list
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "artistTopTracksLoading"; rowCount: 8; leadingSize: 48 }
    }
    Component {
        id: artistError
        ErrorState {
            objectName: "artistTopTracksArtistError"
            title: "Could Not Load Artist Details"
            canRetry: true
            onRetry: screen.model.retry()
        }
    }
    Component {
        id: notFound
        EmptyState {
            objectName: "artistTopTracksNotFound"
            title: "Artist Not Found"
            message: "This artist is not available in local data."
            icon: "person_off"
        }
    }
    Component {
        id: tracksError
        ErrorState {
            objectName: "artistTopTracksError"
            title: "Failed to Load Top Tracks"
            canRetry: true
            onRetry: screen.model.retryTracks()
        }
    }
    Component {
        id: empty
        EmptyState {
            objectName: "artistTopTracksEmpty"
            title: "No Top Tracks"
            message: "No top songs are available for this artist."
            icon: "queue_music"
        }
    }

    Component {
        id: list
        ListView {
            id: rows
            objectName: "artistTopTracksList"
            clip: true
            model: screen.model.rows
            header: Column {
                id: headerColumn
                width: rows.width
                // Artwork and padding by the window's height.
                readonly property rankedHeaderMetrics metrics: screen.model.headerMetrics(Window.height)
                Rectangle {
                    objectName: "artist-top-tracks-desktop-header"
                    width: parent.width
                    height: headerRow.implicitHeight + headerColumn.metrics.paddingTop + headerColumn.metrics.paddingBottom
                    color: Theme.colors.surfaceContainerHigh
                    RowLayout {
                        id: headerRow
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        anchors.topMargin: headerColumn.metrics.paddingTop
                        anchors.bottomMargin: headerColumn.metrics.paddingBottom
                        spacing: headerColumn.metrics.gap
                        // The cover, a slideshow of up to six, the artist's
                        // photo, else the placeholder.
                        Item {
                            objectName: "artistTopTracksArtwork"
                            readonly property var artwork: screen.model.artwork
                            Layout.alignment: Qt.AlignBottom
                            implicitWidth: headerColumn.metrics.artwork
                            implicitHeight: headerColumn.metrics.artwork
                            ArtistVirtualPlaylistSlideshow {
                                objectName: "artistTopTracksCover"
                                anchors.fill: parent
                                artwork: parent.artwork
                                size: headerColumn.metrics.artwork
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignBottom
                            spacing: 8
                            Text {
                                objectName: "artistTopTracksHeading"
                                Layout.fillWidth: true
                                text: screen.model.title
                                textFormat: Text.PlainText
                                font: Theme.text.weighted(Theme.text.displaySmall, Font.ExtraBold)
                                lineHeight: 1.1
                                elide: Text.ElideRight
                                color: Theme.colors.onSurface
                            }
                            Text {
                                objectName: "artistTopTracksSubtitle"
                                text: screen.model.subtitle
                                textFormat: Text.PlainText
                                font: Theme.text.bodyMedium
                                color: Theme.colors.onSurfaceVariant
                            }
                            EntityActionBar {
                                Layout.topMargin: 12
                                enabled: screen.model.canPlay
                                playKey: "artist-top-tracks-play"
                                shuffleKey: "artist-top-tracks-shuffle"
                                onPlay: screen.model.play(false)
                                onShuffle: screen.model.play(true)
                                EntitySecondaryAction {
                                    key: "artist-top-tracks-download"
                                    icon: "download"
                                    label: "Download"
                                    onTriggered: screen.model.download()
                                }
                            }
                        }
                    }
                }
                // The header's colour fades into the page; flat surfaces
                // have no fade.
                Rectangle {
                    objectName: "artist-top-tracks-desktop-fade"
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
                        objectName: "artistTopTracksTrackHeader"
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
                required property rankedTrackRow modelData
                required property int index
                objectName: "artistTopTracksRow-" + modelData.rank
                x: 24
                width: rows.width - 48
                title: modelData.title
                artist: modelData.artist
                album: modelData.album
                durationSeconds: modelData.duration
                isRemote: modelData.isRemote
                opacity: modelData.status === TrackMatch.TrackMatchLabelKind.unavailable ? 0.58 : 1
                // Announced as the one playing while its song plays or loads.
                isActive: rowPlayback.active
                Accessible.role: Accessible.ListItem
                Accessible.name: title
                Accessible.selected: rowPlayback.active
                Accessible.description: rowPlayback.active ? "Now Playing" : ""
                SongPlaybackIndicator {
                    id: rowPlayback
                    source: screen.indicators
                    songId: modelData.hasSong ? modelData.songId : ""
                }
                leadingWidth: 82
                leading: Component {
                    Row {
                        spacing: 8
                        Item {
                            width: 30
                            height: 44
                            SongPlaybackIndicator {
                                id: rowIndicator
                                source: screen.indicators
                                songId: modelData.songId
                            }
                            SongPlaybackMarker {
                                objectName: "artistTopTracksMarker-" + modelData.rank
                                anchors.centerIn: parent
                                playbackState: rowIndicator.state
                                size: 18
                            }
                            // Equal-width digits: ranks line up down the column.
                            TabularText {
                                objectName: "artistTopTracksRank-" + modelData.rank
                                anchors.centerIn: parent
                                visible: rowIndicator.state === "inactive"
                                text: String(modelData.rank)
                                font: Theme.text.titleMedium
                                color: Theme.colors.onSurfaceVariant
                                opacity: 0.65
                            }
                        }
                        CoverArtImage {
                            width: 44
                            height: 44
                            size: 44
                            coverArtId: modelData.coverArt
                            isRemoteSource: modelData.isRemote
                        }
                    }
                }
                matchStatusLabel: modelData.hasSong ? null : statusLabel
                property Component statusLabel: Component {
                    TrackMatchStatusLabel { kind: modelData.status }
                }
                trailingWidth: 96
                trailing: modelData.hasSong ? songActions : searchButton
                // The download state and "More", which opens the row's menu.
                property Component songActions: Component {
                    Row {
                        Item {
                            width: 48
                            height: 48
                            SongDownloadStatusIcon {
                                id: statusIcon
                                anchors.centerIn: parent
                                source: screen.songStatus
                                songId: modelData.songId
                                onStartDownload: {
                                    if (screen.songStatus !== null)
                                        screen.songStatus.startDownload(statusIcon, modelData.songId, modelData.albumId)
                                }
                            }
                        }
                        TarloIconButton {
                            id: more
                            objectName: "artistTopTracksMore-" + modelData.rank
                            width: 48
                            height: 48
                            text: IconSet.glyph("more_horiz")
                            font.family: IconSet.family
                            Accessible.name: "Show menu"
                            ToolTip.text: "Show menu"
                            onClicked: screen.model.openRowMenu(index, more.mapToGlobal(more.width / 2, more.height / 2))
                        }
                    }
                }
                property Component searchButton: Component {
                    TarloIconButton {
                        objectName: "artistTopTracksSearch-" + modelData.rank
                        enabled: modelData.status !== TrackMatch.TrackMatchLabelKind.matching
                        text: IconSet.glyph(modelData.status === TrackMatch.TrackMatchLabelKind.matching ? "hourglass_empty" : "search")
                        font.family: IconSet.family
                        ToolTip.text: modelData.status === TrackMatch.TrackMatchLabelKind.matching ? "Matching" : "Search"
                        ToolTip.visible: hovered
                        onClicked: screen.model.searchRow(index)
                    }
                }
                onTapped: if (modelData.hasSong) screen.model.tapRow(index)
                onLongPressed: if (modelData.hasSong) screen.model.openRowMenu(index, null)
                onSecondaryTapDown: function(globalPosition) {
                    if (modelData.hasSong)
                        screen.model.openRowMenu(index, globalPosition)
                }
            }
            footer: Item { width: rows.width; height: 80 }
        }
    }
}
