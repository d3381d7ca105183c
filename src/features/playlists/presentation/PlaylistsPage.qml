import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The library's playlists page: own playlists, those made for the listener
// and the others under section titles, filtered by the library screen's
// typed keys, with "New Playlist" floating over the list.
Item {
    id: page
    objectName: "libraryPlaylistsPage"
    property var pageModel: null
    property string typeFilter: ""
    signal clearTypeFilter()
    readonly property string view: pageModel ? pageModel.view : "shimmer"

    onTypeFilterChanged: if (pageModel) pageModel.setTypeFilter(typeFilter)
    onPageModelChanged: if (pageModel) pageModel.setTypeFilter(typeFilter)

    ProgressBar {
        objectName: "libraryPlaylistsSyncing"
        anchors.top: parent.top
        width: parent.width
        z: 2
        indeterminate: true
        visible: page.pageModel && page.pageModel.syncing
    }
    ShimmerListPage {
        anchors.fill: parent
        visible: page.view === "shimmer"
        rowCount: 8
        leadingSize: 48
    }
    ErrorState {
        objectName: "libraryPlaylistsError"
        anchors.centerIn: parent
        visible: page.view === "error"
        title: "Failed to load playlists"
        canRetry: true
        onRetry: page.pageModel.retry()
    }
    EmptyState {
        objectName: "libraryPlaylistsEmpty"
        anchors.centerIn: parent
        visible: page.view === "empty"
        icon: "queue_music"
        title: "No Playlists Yet"
        message: "Create a playlist to get started."
    }
    EmptyState {
        objectName: "libraryPlaylistsNoResults"
        anchors.centerIn: parent
        visible: page.view === "noResults"
        icon: "search_off"
        title: page.pageModel ? page.pageModel.noResultsTitle : ""
        message: "Try a different search"
        action: Component {
            Button {
                objectName: "playlistsClearFilterAction"
                text: "Show All"
                highlighted: true
                onClicked: page.clearTypeFilter()
            }
        }
    }

    ListView {
        id: list
        objectName: "libraryPlaylistsList"
        anchors.fill: parent
        clip: true
        visible: page.view === "list"
        leftMargin: 12
        rightMargin: 12
        bottomMargin: 80
        model: page.pageModel
        delegate: Loader {
            id: line
            required property string entryKey
            required property string kind
            required property string entryId
            required property string title
            required property string subtitle
            required property string coverArt
            required property var mosaic
            required property bool editable
            width: ListView.view.width - 24
            sourceComponent: kind === "header" ? headerLine : kind === "error" ? errorLine : playlistLine
        }
    }

    Component {
        id: headerLine
        TarloSectionHeader {
            objectName: "libraryPlaylistsHeader-" + parent.entryKey
            title: parent.title
        }
    }
    Component {
        id: errorLine
        ErrorState {
            objectName: "library-playlists-load-error"
            title: "Failed to load playlists"
            canRetry: true
            onRetry: page.pageModel.retryServerPlaylists()
        }
    }
    Component {
        id: playlistLine
        DesktopListRow {
            id: row
            readonly property var entry: parent
            objectName: entry.kind === "trending" ? "library-playlist-trending" : "library-playlist-" + entry.entryId
            title: entry.title
            subtitle: entry.subtitle
            tappable: true
            leading: Component {
                Item {
                    width: 48
                    height: 48
                    PlaylistCoverMosaic {
                        visible: row.entry.mosaic.length > 0 || row.entry.kind !== "playlist"
                        covers: row.entry.mosaic
                        size: 48
                        fallbackIcon: row.entry.kind === "trending" ? "\u2197" : "\u2728"
                    }
                    CoverArtImage {
                        visible: row.entry.mosaic.length === 0 && row.entry.kind === "playlist"
                        width: 48
                        height: 48
                        size: 48
                        fetchSize: 96
                        coverArtId: row.entry.coverArt
                    }
                }
            }
            trailing: Component {
                Text {
                    text: "\u203A"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: Theme.colors.onSurfaceVariant
                }
            }
            onTapped: page.pageModel.openEntry(entry.entryId)
        }
    }

    RoundButton {
        objectName: "libraryPlaylistsNewPlaylist"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        text: "+"
        font.pixelSize: 24
        highlighted: true
        ToolTip.visible: hovered
        ToolTip.text: "New Playlist"
        onClicked: page.pageModel.createPlaylist()
    }
}
