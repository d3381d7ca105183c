import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A weekly ListenBrainz playlist in its desktop form, as a virtual album:
// the header with the artwork, title, details and the four actions, then
// the column header and one row per recommendation (library rows as track
// rows, the others as recommendation tiles). Header and rows scroll as one.
FocusScope {
    id: screen
    objectName: "listenBrainzWeeklyScreen"
    property var model: null
    property var entityMenu: null
    property var songStatus: null
    property PlaybackIndicatorSource indicators: null
    signal back()
    readonly property int bodyState: model ? model.bodyState : WeeklyScreen.WeeklyScreenBody.loading

    Rectangle {
        id: bar
        objectName: "listenBrainzWeeklyBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: screen.bodyState === WeeklyScreen.WeeklyScreenBody.content ? Theme.colors.surfaceContainerHigh : Theme.colors.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "listenBrainzWeeklyBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                ToolTip.text: "Back"
                ToolTip.visible: hovered
                onClicked: screen.back()
            }
            Text {
                objectName: "listenBrainzWeeklyBarTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.bodyState === WeeklyScreen.WeeklyScreenBody.content ? content
                       : screen.bodyState === WeeklyScreen.WeeklyScreenBody.error ? failed
                       : screen.bodyState === WeeklyScreen.WeeklyScreenBody.empty ? empty
                       : shimmer
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "listenBrainzWeeklyLoading"; rowCount: 8; leadingSize: 56 }
    }
    Component {
        id: failed
        ErrorState {
            objectName: "listenBrainzWeeklyError"
            title: "Could Not Load Weekly Playlist"
            canRetry: true
            onRetry: screen.model.retry()
        }
    }
    Component {
        id: empty
        EmptyState {
            objectName: "listenBrainzWeeklyEmpty"
            title: "No Weekly Playlist Available"
            message: "Refresh to check for a new playlist."
            icon: "auto_awesome"
            action: Component {
                TarloButton {
                    objectName: "listenBrainzWeeklyRetry"
                    tonal: true
                    text: "Retry"
                    onClicked: screen.model.retry()
                }
            }
        }
    }

    Component {
        id: content
        ListView {
            id: rows
            objectName: screen.model.contentKey
            clip: true
            // Header and rows scroll as one list that can always be dragged.
            boundsBehavior: Flickable.DragAndOvershootBounds
            model: screen.model.rows
            header: Column {
                width: rows.width
                Rectangle {
                    objectName: "listenBrainzWeeklyDesktopHeader"
                    width: parent.width
                    height: Math.max(artwork.height, headerText.implicitHeight) + 44
                    color: Theme.colors.surfaceContainerHigh
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 24
                        anchors.rightMargin: 24
                        anchors.topMargin: 24
                        anchors.bottomMargin: 20
                        spacing: 28
                        ListenBrainzPlaylistArtwork {
                            id: artwork
                            Layout.alignment: Qt.AlignBottom
                            size: screen.model.artworkSideFor(screen.Window.height)
                            imageUrl: screen.model.imageUrl
                            covers: screen.model.mosaicCovers
                        }
                        VirtualAlbumHeaderText {
                            id: headerText
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignBottom
                            title: screen.model.title
                            details: screen.model.details
                            roomy: true
                            WeeklyActionBar {
                                width: parent.width
                                model: screen.model
                            }
                        }
                    }
                }
                // The header's colour fades into the page; flat surfaces keep a flat band.
                Rectangle {
                    objectName: "listenBrainzWeeklyDesktopFade"
                    width: parent.width
                    height: 28
                    gradient: Gradient {
                        GradientStop { position: 0; color: Theme.colors.surfaceContainerHigh }
                        GradientStop { position: 1; color: Theme.colors.surface }
                    }
                    Rectangle {
                        anchors.fill: parent
                        visible: Theme.data ? Theme.data.flatSurfaces : false
                        color: Theme.colors.surfaceContainerHigh
                    }
                }
                AdaptiveTrackHeader {
                    objectName: "listenBrainzWeeklyColumns"
                    width: parent.width
                    showAlbum: true
                    leadingWidth: 32
                }
            }
            delegate: Loader {
                id: row
                required property int index
                required property string rowKey
                required property int number
                required property bool libraryRow
                required property bool pending
                required property bool unresolved
                required property bool hasSong
                required property string songId
                required property songRow song
                required property string title
                required property string artist
                required property string album
                required property int duration
                required property bool isRemote
                required property int status
                objectName: rowKey
                width: rows.width
                sourceComponent: libraryRow ? trackRow : recommendationRow

                Component {
                    id: trackRow
                    TrackListTile {
                        id: tile
                        objectName: "weeklyTrackRow-" + row.index
                        song: row.song
                        indicators: screen.indicators
                        showArtwork: true
                        showAlbum: true
                        onTapped: screen.model.tapRow(row.index)
                        onLongPressed: screen.openSongMenu(row.songId, null)
                        onSecondaryTapDown: function(globalPosition) { screen.openSongMenu(row.songId, globalPosition) }
                        trailing: Component {
                            DesktopSongActions {
                                source: screen.songStatus
                                song: row.song
                                songId: row.songId
                                isRemote: row.isRemote
                                keyPrefix: "weekly-song"
                                downloadAndMoreOnly: true
                                emphasized: true
                                moreHandler: function(anchor) {
                                    screen.openSongMenu(row.songId, anchor !== undefined ? anchor
                                                        : tile.mapToGlobal(tile.width, tile.height / 2))
                                }
                            }
                        }
                    }
                }
                Component {
                    id: recommendationRow
                    ListenBrainzRecommendationTile {
                        objectName: "weeklyRecommendation-" + row.index
                        number: row.number
                        songId: row.songId
                        hasSong: row.hasSong
                        pending: row.pending
                        unresolved: row.unresolved
                        status: row.status
                        title: row.title
                        artist: row.artist
                        album: row.album
                        durationSeconds: row.duration
                        isRemote: row.isRemote
                        indicators: screen.indicators
                        rowHeight: 64
                        preferStacked: true
                        onPlay: screen.model.tapRow(row.index)
                        onSearch: screen.model.searchRow(row.index)
                    }
                }
            }
            footer: Item { width: rows.width; height: 16 }
        }
    }

    function openSongMenu(songId, anchor) {
        if (screen.entityMenu && songId.length > 0)
            screen.entityMenu.openFor("song", songId, screen, anchor)
    }
}
