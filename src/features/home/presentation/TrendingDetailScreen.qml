import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The chart page in its desktop form: the header with the mosaic of the
// matched covers and the actions, then every chart track by rank; rows
// without a song are dimmed, still matching or searchable.
FocusScope {
    id: screen
    objectName: "trendingScreen"
    property var model: null
    // Rows of the playing song show the marker in place of their rank.
    property PlaybackIndicatorSource indicators: null
    // The song menu and the rows' download states.
    property var entityMenu: null
    property var songStatus: null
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

    // After the first frame: the chart is wanted in the foreground now.
    Component.onCompleted: Qt.callLater(function() { if (screen.model) screen.model.shown() }) // qmllint disable type

    Rectangle {
        id: bar
        objectName: "trendingBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "trendingBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "trendingTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : "Trending Now"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }


    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.bodyState === "loading" ? shimmer
                       : screen.bodyState === "error" ? failed
                       : screen.bodyState === "empty" ? empty
                       : list
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "trendingLoading"; rowCount: 8; leadingSize: 48 }
    }
    Component {
        id: failed
        ErrorState {
            objectName: "trendingError"
            title: "Could Not Load Trending"
            canRetry: true
            onRetry: screen.model.retry()
        }
    }
    Component {
        id: empty
        EmptyState {
            objectName: "trendingEmpty"
            title: "No Trending Songs"
            message: "Trending Now appears once your library has synced and Deezer's chart can be read."
            icon: "trending_up"
        }
    }

    Component {
        id: list
        ListView {
            id: rows
            objectName: "trendingList"
            clip: true
            model: screen.model.rows
            header: Column {
                id: headerColumn
                width: rows.width
                // Artwork and padding by the window's height.
                readonly property rankedHeaderMetrics metrics: screen.model.headerMetrics(Window.height)
                Rectangle {
                    objectName: "trending-desktop-header"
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
                        PlaylistCoverMosaic {
                            objectName: "trendingArtwork"
                            Layout.alignment: Qt.AlignBottom
                            implicitWidth: headerColumn.metrics.artwork
                            implicitHeight: headerColumn.metrics.artwork
                            size: headerColumn.metrics.artwork
                            covers: screen.model.coverArtIds
                            fallbackIcon: "trending_up"
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignBottom
                            spacing: 8
                            Text {
                                objectName: "trendingHeading"
                                Layout.fillWidth: true
                                text: screen.model.title
                                textFormat: Text.PlainText
                                font.pixelSize: 36
                                font.weight: Font.ExtraBold
                                elide: Text.ElideRight
                                color: Theme.colors.onSurface
                            }
                            Text {
                                objectName: "trendingSubtitle"
                                text: screen.model.subtitle
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.colors.onSurfaceVariant
                            }
                            EntityActionBar {
                                Layout.topMargin: 12
                                enabled: screen.model.canPlay
                                playKey: "trending-play"
                                shuffleKey: "trending-shuffle"
                                onPlay: screen.model.play(false)
                                onShuffle: screen.model.play(true)
                                EntitySecondaryAction {
                                    key: "trending-download"
                                    icon: "download"
                                    label: "Download"
                                    onTriggered: screen.model.download()
                                }
                            }
                        }
                    }
                }
                // The header's colour fades into the page; flat surfaces stay solid.
                Rectangle {
                    objectName: "trending-desktop-fade"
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
            }
            delegate: AdaptiveTrackRow {
                id: chartRow
                required property int index
                required property string rowKey
                required property var rank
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
                objectName: "trendingRow-" + rank
                width: rows.width
                durationSeconds: duration
                opacity: status === TrackMatch.TrackMatchLabelKind.unavailable ? 0.58 : 1
                leadingWidth: 82
                leading: Component {
                    Row {
                        spacing: 8
                        Item {
                            width: 30
                            height: 44
                            SongPlaybackMarker {
                                anchors.centerIn: parent
                                playbackState: activeIndicator.state
                                size: 18
                            }
                            TabularText {
                                objectName: "trendingRank-" + chartRow.rank
                                anchors.centerIn: parent
                                visible: activeIndicator.state === "inactive"
                                text: String(chartRow.rank)
                                font.pixelSize: 16
                                color: Theme.colors.onSurfaceVariant
                                opacity: 0.65
                            }
                        }
                        CoverArtImage {
                            width: 44
                            height: 44
                            size: 44
                            coverArtId: chartRow.coverArt
                            isRemoteSource: chartRow.isRemote
                        }
                    }
                }
                isActive: activeIndicator.active
                // The row is announced as the one playing while its song plays or loads.
                Accessible.role: Accessible.ListItem
                Accessible.name: title
                Accessible.selected: activeIndicator.active
                Accessible.description: activeIndicator.active ? "Now Playing" : ""
                SongPlaybackIndicator {
                    id: activeIndicator
                    source: screen.indicators
                    songId: chartRow.hasSong ? chartRow.songId : ""
                }
                matchStatusLabel: hasSong ? null : statusLabel
                property Component statusLabel: Component {
                    TrackMatchStatusLabel { kind: chartRow.status }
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
                                source: screen.songStatus
                                songId: chartRow.songId
                                onStartDownload: {
                                    if (screen.songStatus)
                                        screen.songStatus.startDownload(statusIcon, chartRow.songId, chartRow.albumId)
                                }
                            }
                        }
                        TarloIconButton {
                            id: more
                            objectName: "trendingMore-" + chartRow.rank
                            width: 48
                            height: 48
                            text: IconSet.glyph("more_horiz")
                            font.family: IconSet.family
                            Accessible.name: "Show menu"
                            ToolTip.text: "Show menu"
                            ToolTip.visible: hovered
                            onClicked: screen.model.openRowMenu(chartRow.index, more.mapToGlobal(more.width / 2, more.height / 2))
                        }
                    }
                }
                property Component searchButton: Component {
                    TarloIconButton {
                        objectName: "trendingSearch-" + chartRow.rank
                        enabled: chartRow.status !== TrackMatch.TrackMatchLabelKind.matching
                        text: IconSet.glyph(chartRow.status === TrackMatch.TrackMatchLabelKind.matching ? "hourglass_empty" : "search")
                        font.family: IconSet.family
                        Accessible.name: chartRow.status === TrackMatch.TrackMatchLabelKind.matching ? "Matching" : "Search"
                        ToolTip.text: chartRow.status === TrackMatch.TrackMatchLabelKind.matching ? "Matching" : "Search"
                        ToolTip.visible: hovered
                        onClicked: screen.model.searchRow(chartRow.index)
                    }
                }
                onTapped: if (hasSong) screen.model.tapRow(index)
                onLongPressed: if (hasSong) screen.model.openRowMenu(index, null)
                onSecondaryTapDown: function(globalPosition) {
                    if (hasSong)
                        screen.model.openRowMenu(index, globalPosition)
                }
            }
            footer: Item { width: rows.width; height: 80 }
        }
    }
}
