import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Liked page: a shelf of liked artists, one of liked albums, then the
// liked songs with Play and Shuffle; "See All" opens the full screens.
Item {
    id: page
    objectName: "libraryLikedPage"
    property var screenModel: null
    property var indicators: null
    readonly property var liked: screenModel ? screenModel.liked : null
    property var entityMenu: null
    // The song rows' heart and download control (a SongStatusSource).
    property var songStatus: null
    // A card's menu: at the pointer (a scene point) or, without one, as a sheet.
    function openMenu(kind, id, caller, scenePoint) {
        if (!entityMenu || id === "")
            return
        const anchor = scenePoint === null ? null : page.mapToGlobal(page.mapFromItem(null, scenePoint.x, scenePoint.y))
        entityMenu.openFor(kind, id, caller, anchor)
    }
    readonly property likedShelfMeasures m: liked ? liked.measures(width) : noModel
    // The measures before there is a model.
    property likedShelfMeasures noModel
    readonly property int artistShown: liked ? Math.min(liked.artistCount, m.artistCount || 1) : 0
    readonly property int albumShown: liked ? Math.min(liked.albumCount, m.albumCount || 1) : 0
    // An artist tile: the avatar, its gaps and two lines of the name.
    readonly property real artistTileHeight: 6 + artistCaptionProbe.implicitHeight + m.artistAvatar + 8
    Text { id: artistCaptionProbe; visible: false; text: "Ag\nAg"; textFormat: Text.PlainText; font: Theme.text.bodySmall }

    Connections {
        target: page.screenModel ? page.screenModel.frame : null
        function onScrollPageToTop(name) { if (name === "liked") toTop.start() }
    }
    // Diagnostics ask whether the page's scroll view is up.
    Component.onCompleted: if (screenModel) screenModel.frame.setScrollViewMounted(LibrarySections.LibrarySection.liked, true)
    Component.onDestruction: if (screenModel) screenModel.frame.setScrollViewMounted(LibrarySections.LibrarySection.liked, false)
    ListTopGlide {
        id: toTop
        target: list
    }

    // The loading, failed, no-results and empty states are made only while
    // they show, as are the shelves below: a page mostly shows none of them.
    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        active: page.liked !== null && page.liked.loading
        sourceComponent: ShimmerListPage {
            objectName: "libraryLikedLoading"
            rowCount: 3
        }
    }
    Loader {
        anchors.fill: parent
        active: page.liked !== null && page.liked.failed
        sourceComponent: ErrorState {
            objectName: "libraryLikedError"
            title: "Could Not Load Albums"
            canRetry: true
            onRetry: page.screenModel.refresh()
        }
    }
    Loader {
        anchors.fill: parent
        active: page.liked !== null && page.liked.empty && page.liked.noResults
        sourceComponent: FilterNoResults {
            objectName: "libraryLikedNoResults"
            query: page.screenModel ? page.screenModel.frame.effectiveQuery(2) : ""
            onShowAll: page.screenModel.clearLikedFilter()
        }
    }
    Loader {
        anchors.fill: parent
        active: page.liked !== null && page.liked.empty && !page.liked.noResults && !page.liked.loading
                && !page.liked.failed
        sourceComponent: EmptyState {
            objectName: "libraryLikedEmpty"
            title: page.liked ? page.liked.emptyTitle : ""
            message: page.liked ? page.liked.emptyMessage : ""
            icon: page.liked ? page.liked.emptyIcon : ""
            action: page.screenModel && page.screenModel.likedShowAllAvailable ? showAll : null
        }
    }
    Component {
        id: showAll
        LibraryShowAllAction { onClicked: page.screenModel.showAllLiked() }
    }

    ListView {
        id: list
        objectName: "libraryLikedList"
        anchors.fill: parent
        visible: page.liked !== null && !page.liked.empty
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: page.liked ? page.liked.songsModel : null
        // Rows scrolled out serve the rows scrolling in; rows are made as
        // they come into view, so the first frame makes only those it shows.
        reuseItems: true
        cacheBuffer: 0
        ScrollBar.vertical: TarloScrollBar {}
        header: Column {
            width: list.width
            Loader {
                active: page.artistShown > 0
                visible: active
                x: 16
                width: list.width - 24
                sourceComponent: TarloSectionHeader {
                    objectName: "likedArtistsHeader"
                    title: "Liked Artists"
                    hasSeeAll: true
                    compact: !page.m.wide
                    onSeeAll: page.liked.openLikedArtists()
                }
            }
            Loader {
                active: page.artistShown > 0
                visible: active
                x: page.m.padding
                width: list.width - 2 * x
                height: page.artistTileHeight
                sourceComponent: ContentShelf {
                    objectName: "liked-artists-shelf"
                    itemCount: page.artistShown
                    itemWidth: page.m.artistTileWidth
                    spacing: page.m.spacing
                    delegate: Item {
                        id: artistTile
                        property int index: -1
                        readonly property artistCard artist: page.liked.artistCount, page.liked.artistAt(index)
                        objectName: "liked-artist-" + artist.artistId
                        width: page.m.artistTileWidth
                        height: page.artistTileHeight
                        CoverArtImage {
                            x: (parent.width - width) / 2
                            y: 4
                            width: page.m.artistAvatar
                            height: width
                            coverArtId: artistTile.artist.coverArt
                            size: 1200
                            fit: 0
                            // Corners by the artist card shape setting.
                            shapeRole: CoverArtImageController.ShapeRole.artist
                            placeholderIcon: "person"
                            isRemoteSource: artistTile.artist.isExternal
                            remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
                        }
                        Text {
                            objectName: "likedArtistName"
                            y: page.m.artistAvatar + 8
                            width: parent.width
                            text: artistTile.artist.name
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font: Theme.text.bodySmall
                            color: Theme.colors.onSurface
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            pressAndHoldInterval: 500
                            onClicked: mouse => {
                                if (mouse.button === Qt.RightButton)
                                    page.openMenu("artist", artistTile.artist.artistId, artistTile,
                                                  mapToItem(null, mouse.x, mouse.y))
                                else
                                    page.screenModel.openArtist(artistTile.artist.artistId)
                            }
                            onPressAndHold: mouse => {
                                if (mouse.button !== Qt.LeftButton)
                                    return
                                Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                                page.openMenu("artist", artistTile.artist.artistId, artistTile, null)
                            }
                        }
                    }
                }
            }
            Loader {
                active: page.albumShown > 0
                visible: active
                x: 16
                width: list.width - 24
                sourceComponent: TarloSectionHeader {
                    objectName: "likedAlbumsHeader"
                    title: "Liked Albums"
                    hasSeeAll: true
                    compact: !page.m.wide
                    onSeeAll: page.liked.openLikedAlbums()
                }
            }
            // 4 above and below the album shelf.
            Loader {
                active: page.albumShown > 0
                visible: active
                width: list.width
                sourceComponent: Item {
                    height: albumShelf.height + 8
                    // Its "Next Items" is for assistive technology only.
                    ContentShelf {
                        id: albumShelf
                        objectName: "liked-albums-shelf"
                        x: page.m.padding
                        y: 4
                        width: parent.width - 2 * x
                        height: page.m.albumTileWidth
                                + albumCaptionProbe.bandHeight
                        itemCount: page.albumShown
                        itemWidth: page.m.albumTileWidth
                        spacing: page.m.spacing
                        nextButtonTooltip: false
                        delegate: AlbumCard {
                            property int index: -1
                            readonly property albumCard album: page.liked.albumCount, page.liked.albumAt(index)
                            objectName: "liked-album-" + album.albumId
                            width: page.m.albumTileWidth
                            captionWidth: page.m.albumTileWidth
                            size: "compact"
                            albumId: album.albumId
                            title: album.name
                            artistName: album.artistName
                            coverArtId: album.coverArt
                            coverArtRevision: album.coverArtRevision
                            heroTag: album.heroTag
                            onTapped: page.screenModel.openAlbum(albumId, heroTag)
                            longPressEnabled: !!page.entityMenu
                            onLongPressed: page.openMenu("album", albumId, this, null)
                            onSecondaryTapped: position => page.openMenu("album", albumId, this, position)
                        }
                        AlbumCardCaptionProbe { id: albumCaptionProbe }
                    }
                }
            }
            RowLayout {
                visible: page.liked !== null && page.liked.songsSection
                x: 16
                width: parent.width - 32
                height: visible ? implicitHeight + 20 : 0
                spacing: 12
                Label {
                    objectName: "likedSongsTitle"
                    text: "Liked Songs"
                    textFormat: Text.PlainText
                    font: page.m.wide ? Theme.text.titleLarge : Theme.text.titleMedium
                    color: Theme.colors.onSurface
                    Accessible.role: Accessible.Heading
                }
                EntityActionBar {
                    visible: page.liked !== null && page.liked.canPlay
                    compact: !page.m.wide
                    playKey: "likedPlay"
                    shuffleKey: "likedShuffle"
                    onPlay: page.liked.playAll(false)
                    onShuffle: page.liked.playAll(true)
                }
                Item { Layout.fillWidth: true }
            }
            AdaptiveTrackHeader {
                width: parent.width
                visible: list.count > 0
                paddingStart: 12
                paddingEnd: 12
            }
        }
        delegate: TrackListTile {
            id: songRow
            required property int index
            required property string songId
            required property string title
            required property string artistName
            required property string albumName
            required property var duration
            required property string coverArt
            required property string albumId
            required property bool isExternal
            objectName: "liked-song-" + songId
            width: list.width
            song: ({ id: songId, title: title, artist: artistName, album: albumName, duration: duration || 0,
                     coverArt: coverArt, albumId: albumId, isExternal: isExternal })
            indicators: page.indicators
            showArtwork: true
            trailing: likedSongActions
            onTapped: page.liked.playSong(index)
            onLongPressed: page.openMenu("song", songId, this, null)
            onSecondaryTapDown: position => { if (page.entityMenu) page.entityMenu.openFor("song", songId, this, position) }
            Component {
                id: likedSongActions
                DesktopSongActions {
                    source: page.songStatus
                    song: songRow.song
                    isRemote: songRow.isExternal
                    keyPrefix: "liked-song"
                    contextMenu: page.entityMenu
                }
            }
        }
    }

    // Pulled down past its top, the list refreshes the library.
    TarloRefreshIndicator {
        anchors.fill: list
        flickable: list
        refreshState: page.screenModel ? page.screenModel.refreshState : null
    }
}
