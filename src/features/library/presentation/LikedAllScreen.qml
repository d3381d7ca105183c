import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Every liked album or artist as a grid, under the sync banner; typed keys
// narrow it, shown in the badge above.
Item {
    id: screen
    objectName: model && model.artists ? "likedArtistsAllScreen" : "likedAlbumsAllScreen"
    property var model: null
    readonly property var typeFilter: model ? model.typeFilter : null
    property int revision: 0
    // The album and artist menus of the tiles.
    property var entityMenu: null
    signal back()

    function openMenu(kind, id, caller, scenePoint) {
        if (!entityMenu || id === "")
            return
        const anchor = scenePoint === null ? null : screen.mapToGlobal(screen.mapFromItem(null, scenePoint.x, scenePoint.y))
        entityMenu.openFor(kind, id, caller, anchor)
    }

    Connections {
        target: screen.model
        function onContentChanged() { screen.revision += 1 }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 16
            spacing: 8
            TarloIconButton {
                objectName: "likedAllBack"
                flat: true
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.text: "Back"
                ToolTip.visible: hovered
                onClicked: screen.back()
            }
            Label {
                objectName: "likedAllTitle"
                text: screen.model ? screen.model.title : ""
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.colors.onSurface
            }
            Item { Layout.fillWidth: true }
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: badge.visible ? badge.implicitHeight : 0
            TypeFilterBadge {
                id: badge
                objectName: "likedAllTypeFilterBadge"
                width: parent.width
                visible: screen.typeFilter !== null && screen.typeFilter.badgeVisible
                text: screen.typeFilter ? screen.typeFilter.query : ""
                onCleared: screen.typeFilter.clearTypeFilter()
            }
        }
        LibrarySyncStatusBanner {
            Layout.fillWidth: true
            banner: screen.model ? screen.model.banner : null
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Under the states, so a pull over an empty or failed list
            // still reaches it; it scrolls even while it holds nothing.
            ResponsiveContentGrid {
                id: grid
                objectName: "likedAllGrid"
                anchors.fill: parent
                boundsBehavior: Flickable.DragOverBounds
                itemCount: screen.model ? screen.model.count : 0
                artistTiles: screen.model !== null && screen.model.artists
                tileDelegate: screen.model && screen.model.artists ? artistTile : albumTile
            }
            ShimmerListPage {
                anchors.left: parent.left
                anchors.right: parent.right
                visible: screen.model !== null && screen.model.loading
                rowCount: 1
            }
            ErrorState {
                objectName: "likedAllError"
                anchors.fill: parent
                visible: screen.model !== null && screen.model.failed
                title: screen.model ? screen.model.errorTitle : ""
                canRetry: true
                onRetry: screen.model.refresh()
            }
            FilterNoResults {
                objectName: "likedAllNoResults"
                anchors.fill: parent
                visible: screen.model !== null && screen.model.noResults
                query: screen.model ? screen.model.query : ""
                onShowAll: screen.model.clearFilter()
            }
            EmptyState {
                objectName: "likedAllEmpty"
                anchors.fill: parent
                visible: screen.model !== null && screen.model.empty && !screen.model.noResults
                title: screen.model ? screen.model.emptyTitle : ""
                message: screen.model ? screen.model.emptyMessage : ""
                icon: screen.model ? screen.model.emptyIcon : ""
            }
            // Pulled down past its top, the grid refreshes the library.
            TarloRefreshIndicator {
                anchors.fill: grid
                flickable: grid
                refreshState: screen.model ? screen.model.refreshState : null
            }
        }
    }

    Component {
        id: albumTile
        AlbumCard {
            readonly property albumCard album: screen.revision, screen.model.albumAt(index)
            objectName: "liked-all-album-" + album.albumId
            albumId: album.albumId
            title: album.name
            artistName: album.artistName
            coverArtId: album.coverArt
            coverArtRevision: album.coverArtRevision
            heroTag: album.heroTag
            size: "library"
            onTapped: screen.model.open(index)
            longPressEnabled: !!screen.entityMenu
            onLongPressed: screen.openMenu("album", albumId, this, null)
            onSecondaryTapped: position => screen.openMenu("album", albumId, this, position)
        }
    }
    Component {
        id: artistTile
        ArtistGridTile {
            property int index: -1
            readonly property artistCard artist: screen.revision, screen.model.artistAt(index)
            objectName: "liked-all-artist-" + artist.artistId
            name: artist.name
            coverArtId: artist.coverArt
            coverArtRevision: artist.coverArtRevision
            isExternal: artist.isExternal
            onTapped: screen.model.open(index)
            onLongPressed: screen.openMenu("artist", artist.artistId, this, null)
            onSecondaryTapped: position => screen.openMenu("artist", artist.artistId, this, position)
        }
    }

    TypeFilterOverlay {
        anchors.fill: parent
        text: screen.typeFilter ? screen.typeFilter.text : ""
        active: screen.typeFilter !== null && screen.typeFilter.overlayVisible
    }
}
