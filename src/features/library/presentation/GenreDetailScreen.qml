import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The genre page in its desktop form: the counts with Play and Shuffle,
// then the Albums and Songs tabs, each with its search, sort and the
// library's downloaded-only filter, loading more as the list nears its end.
FocusScope {
    id: screen
    objectName: "genreDetailScreen"
    property var model: null
    // The song and album menus and the rows' like and download states.
    property var entityMenu: null
    property var songStatus: null
    // The playing marker's source (PlaybackIndicatorSource); may be null.
    property var indicators: null
    signal back()
    readonly property int viewState: model ? model.viewState : GenreDetail.GenreViewState.shimmer
    // Grid tiles read their album again when a page arrives.
    property int albumsRevision: 0
    Connections {
        target: screen.model
        function onAlbumsLoaded() { screen.albumsRevision += 1 }
    }

    Rectangle {
        id: bar
        objectName: "genreBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "genreBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "genreTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.viewState === GenreDetail.GenreViewState.shimmer ? shimmer
                       : screen.viewState === GenreDetail.GenreViewState.error ? failed
                       : screen.viewState === GenreDetail.GenreViewState.missing ? missing
                       : screen.viewState === GenreDetail.GenreViewState.pending ? pending
                       : body
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "genreLoading"; rowCount: 8; leadingSize: 48 }
    }
    Component {
        id: failed
        ErrorState {
            objectName: "genreError"
            title: "Could Not Load Genres"
            canRetry: true
            retryLabel: "Retry"
            onRetry: screen.model.retrySongs()
        }
    }
    Component {
        id: missing
        EmptyState {
            objectName: "genreMissing"
            title: "This genre is no longer in your library."
            icon: "tag"
        }
    }
    // No full library sync yet: the genre may still come.
    Component {
        id: pending
        EmptyState {
            objectName: "genrePending"
            title: "Reading Genres"
            message: "Genres appear once the library finishes syncing."
            icon: "sync"
        }
    }

    // The empty list of a tab: no results, nothing downloaded, or nothing.
    Component {
        id: emptyResults
        EmptyState {
            property string emptyTitle: ""
            property string emptyMessage: ""
            property string emptyIcon: ""
            property Component showAll: null
            title: emptyTitle
            message: emptyMessage
            icon: emptyIcon
            action: screen.model.downloadedOnly ? showAll : null
        }
    }
    Component {
        id: showAllAlbums
        TarloButton {
            kind: "tonal"
            objectName: "genreAlbumsShowAll"
            text: "Show All"
            iconName: "filter_alt_off"
            onClicked: screen.model.showAll()
        }
    }
    Component {
        id: showAllSongs
        TarloButton {
            kind: "tonal"
            objectName: "genreSongsShowAll"
            text: "Show All"
            iconName: "filter_alt_off"
            onClicked: screen.model.showAll()
        }
    }

    Component {
        id: body
        ColumnLayout {
            id: bodyColumn
            spacing: 0
            RowLayout {
                objectName: "genreHeader"
                Layout.fillWidth: true
                // By the room the body gives, not the row's own width inside
                // these margins.
                Layout.leftMargin: bodyColumn.width >= 600 ? 24 : 12
                Layout.rightMargin: bodyColumn.width >= 600 ? 24 : 12
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                Text {
                    objectName: "genreCounts"
                    Layout.fillWidth: true
                    text: screen.model.countsLine
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.colors.onSurfaceVariant
                }
                EntityActionBar {
                    compact: screen.width < 400
                    playKey: "genrePlayAction"
                    shuffleKey: "genreShuffleAction"
                    onPlay: screen.model.playGenre(false)
                    onShuffle: screen.model.playGenre(true)
                }
            }
            TarloTabBar {
                id: tabs
                objectName: "genreTabs"
                Layout.fillWidth: true
                TarloTabButton { objectName: "genreAlbumsTab"; text: "Albums" }
                TarloTabButton { objectName: "genreSongsTab"; text: "Songs" }
            }
            // Pages fill the area by anchors: a StackLayout could leave a page
            // it had not yet laid out at its implicit size once it became current.
            Item {
                id: tabPages
                readonly property int current: tabs.currentIndex
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Albums.
                ColumnLayout {
                    objectName: "genreAlbumsPage"
                    anchors.fill: parent
                    visible: tabPages.current === 0
                    spacing: 8
                    ListFilterField {
                        Layout.fillWidth: true
                        hint: "Search albums"
                        alignWithGrid: true
                        fieldKey: "genreAlbumsSearch"
                        onEdited: function(text) { albumDebounce.pending = text; albumDebounce.restart() }
                        onCleared: { albumDebounce.stop(); screen.model.setAlbumQuery("") }
                        Timer {
                            id: albumDebounce
                            property string pending: ""
                            interval: 250
                            onTriggered: screen.model.setAlbumQuery(pending)
                        }
                    }
                    LibrarySortFilterRow {
                        Layout.fillWidth: true
                        alignWithGrid: true
                        sortKey: "genreAlbumsSortControl"
                        labels: ["Name", "Artist", "Newest (Year)", "Recently Added"]
                        value: screen.model.albumSort
                        downloadedOnly: screen.model.downloadedOnly
                        onSortChosen: function(value) { screen.model.setAlbumSort(value) }
                        onDownloadedToggled: function(on) { screen.model.downloadedOnly = on }
                    }
                    ErrorState {
                        objectName: "genreAlbumsError"
                        visible: screen.model.albumsState === GenreDetail.GenreListState.error
                        Layout.fillWidth: true
                        title: "Could Not Load Albums"
                        canRetry: true
                        retryLabel: "Retry"
                        onRetry: screen.model.retryAlbums()
                    }
                    ShimmerListPage {
                        visible: screen.model.albumsState === GenreDetail.GenreListState.shimmer
                        Layout.fillWidth: true
                        rowCount: 6
                        leadingSize: 48
                    }
                    Loader {
                        objectName: "genreAlbumsEmpty"
                        active: screen.model.albumsState === GenreDetail.GenreListState.empty
                        visible: active
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        sourceComponent: emptyResults
                        onLoaded: {
                            item.showAll = showAllAlbums
                            item.emptyTitle = Qt.binding(function() { return screen.model.albumsEmptyTitle })
                            item.emptyMessage = Qt.binding(function() { return screen.model.albumsEmptyMessage })
                            item.emptyIcon = Qt.binding(function() { return screen.model.albumsEmptyIcon })
                        }
                    }
                    ResponsiveContentGrid {
                        id: albumGrid
                        objectName: "genreAlbumsGrid"
                        visible: screen.model.albumsState === GenreDetail.GenreListState.list
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        anchorKey: "genre-albums"
                        itemCount: screen.model.albumCount
                        ScrollBar.vertical: TarloScrollBar {}
                        // Another page once less than a screen is left below.
                        function checkNearEnd() {
                            if (!visible || height <= 0)
                                return
                            if (Math.max(0, originY + contentHeight - (contentY + height)) < height)
                                screen.model.loadMoreAlbums()
                        }
                        onContentYChanged: checkNearEnd()
                        onHeightChanged: checkNearEnd()
                        onContentHeightChanged: checkNearEnd()
                        tileDelegate: Component {
                            AlbumCard {
                                readonly property albumCard album: screen.albumsRevision, screen.model.albumAt(index)
                                objectName: "genre-album-" + album.albumId
                                albumId: album.albumId
                                title: album.name
                                artistName: album.artistName
                                coverArtId: album.coverArt
                                coverArtRevision: album.coverArtRevision
                                heroTag: album.heroTag
                                size: "library"
                                onTapped: screen.model.openAlbumAt(index)
                                longPressEnabled: !!screen.entityMenu
                                onLongPressed: if (screen.entityMenu) screen.entityMenu.openFor("album", albumId, screen, null)
                                onSecondaryTapped: function(position) {
                                    if (screen.entityMenu)
                                        screen.entityMenu.openFor("album", albumId, screen, position)
                                }
                            }
                        }
                    }
                }

                // Songs.
                ColumnLayout {
                    objectName: "genreSongsPage"
                    anchors.fill: parent
                    visible: tabPages.current === 1
                    spacing: 8
                    ListFilterField {
                        Layout.fillWidth: true
                        hint: "Search songs"
                        fieldKey: "genreSongsSearch"
                        onEdited: function(text) { songDebounce.pending = text; songDebounce.restart() }
                        onCleared: { songDebounce.stop(); screen.model.setSongQuery("") }
                        Timer {
                            id: songDebounce
                            property string pending: ""
                            interval: 250
                            onTriggered: screen.model.setSongQuery(pending)
                        }
                    }
                    LibrarySortFilterRow {
                        Layout.fillWidth: true
                        sortKey: "genreSongsSortControl"
                        labels: ["Title", "Artist", "Album"]
                        value: screen.model.songSort
                        downloadedOnly: screen.model.downloadedOnly
                        onSortChosen: function(value) { screen.model.setSongSort(value) }
                        onDownloadedToggled: function(on) { screen.model.downloadedOnly = on }
                    }
                    ErrorState {
                        objectName: "genreSongsError"
                        visible: screen.model.songsState === GenreDetail.GenreListState.error
                        Layout.fillWidth: true
                        title: "Could Not Load Genres"
                        canRetry: true
                        retryLabel: "Retry"
                        onRetry: screen.model.retrySongs()
                    }
                    ShimmerListPage {
                        visible: screen.model.songsState === GenreDetail.GenreListState.shimmer
                        Layout.fillWidth: true
                        rowCount: 6
                        adaptsToTrackRow: true
                    }
                    Loader {
                        objectName: "genreSongsEmpty"
                        active: screen.model.songsState === GenreDetail.GenreListState.empty
                        visible: active
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        sourceComponent: emptyResults
                        onLoaded: {
                            item.showAll = showAllSongs
                            item.emptyTitle = Qt.binding(function() { return screen.model.emptyTitle })
                            item.emptyMessage = Qt.binding(function() { return screen.model.songsEmptyMessage })
                            item.emptyIcon = Qt.binding(function() { return screen.model.songsEmptyIcon })
                        }
                    }
                    ListView {
                        id: songList
                        objectName: "genreSongsList"
                        visible: screen.model.songsState === GenreDetail.GenreListState.list
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        // A row scrolled out is handed to the next song, not made anew.
                        reuseItems: true
                        model: screen.model.songs
                        header: Item {
                            width: songList.width
                            implicitHeight: songHeader.implicitHeight + 16
                            AdaptiveTrackHeader {
                                id: songHeader
                                objectName: "genreSongsTrackHeader"
                                x: 12
                                y: 8
                                width: parent.width - 24
                                leadingWidth: 32
                                paddingStart: 12
                                paddingEnd: 12
                                showAlbum: true
                                trailingWidth: songActionsShape.width
                            }
                            // The width of the rows' song actions, for the columns.
                            DesktopSongActionsModel {
                                id: songActionsShape
                                windowWidth: songHeader.Window.width
                            }
                        }
                        // The role names stand beside the tile's own title,
                        // artist and album: the tile takes them through its song.
                        delegate: TrackListTile {
                            id: genreSong
                            required property string songId
                            required property string title
                            required property string artistName
                            required property string albumName
                            required property var duration
                            required property int track
                            required property int songIndex
                            required property string albumId
                            required property bool isExternal
                            objectName: "genre-song-" + songId
                            width: songList.width
                            song: ({ id: songId, title: title, artist: artistName, album: albumName,
                                     duration: duration || 0, track: track, albumId: albumId, isExternal: isExternal })
                            indicators: screen.indicators
                            showAlbum: true
                            trailing: genreSongActions
                            Component {
                                id: genreSongActions
                                DesktopSongActions {
                                    source: screen.songStatus
                                    song: genreSong.song
                                    isRemote: genreSong.isExternal
                                    keyPrefix: "genre-song"
                                    contextMenu: screen.entityMenu
                                }
                            }
                            onTapped: screen.model.playSongAt(songIndex)
                            onLongPressed: if (screen.entityMenu) screen.entityMenu.openFor("song", songId, screen, null)
                            onSecondaryTapDown: function(globalPosition) {
                                if (screen.entityMenu)
                                    screen.entityMenu.openFor("song", songId, screen, globalPosition)
                            }
                        }
                        onContentYChanged: if (contentHeight - contentY < height * 2) screen.model.loadMoreSongs()
                    }
                }
            }
        }
    }
}
