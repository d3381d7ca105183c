import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Albums page: the sort row over a grid of album cards that grows by
// pages near its end, or under "By Year" a list of year headers and rows
// of two cards with a decade rail.
Item {
    id: page
    objectName: "libraryAlbumsPage"
    property var screenModel: null
    readonly property var frame: screenModel ? screenModel.frame : null
    readonly property var albums: screenModel ? screenModel.albums : null
    readonly property bool byYear: albums !== null && albums.sort === 4
    // Bumped whenever the grid's shown albums change, so cards read their row again.
    property int revision: 0
    property bool yearRailDragging: false
    property var entityMenu: null
    // A card's menu: at the pointer (a scene point) or, without one, as a sheet.
    function openMenu(kind, id, caller, scenePoint) {
        if (!entityMenu || id === "")
            return
        const anchor = scenePoint === null ? null : page.mapToGlobal(page.mapFromItem(null, scenePoint.x, scenePoint.y))
        entityMenu.openFor(kind, id, caller, anchor)
    }

    // The grid's scroll view is there except under "By Year" (diagnostics ask).
    function reportMounted(mounted) { if (page.frame) page.frame.setScrollViewMounted(LibrarySections.LibrarySection.albums, mounted) }
    onByYearChanged: reportMounted(!byYear)
    onFrameChanged: reportMounted(!byYear)
    Component.onCompleted: reportMounted(!byYear)
    Component.onDestruction: reportMounted(false)

    Connections {
        target: page.albums
        function onCardsChanged() { page.revision += 1 }
        function onScrollToTopRequested() { page.jumpToStart() }
    }
    Connections {
        target: page.frame
        function onScrollPageToTop(name) {
            if (name !== "albums")
                return
            if (page.byYear) {
                if (yearView.item)
                    yearView.item.toStart() // qmllint disable type
            } else
                toTop.start()
        }
    }
    ListTopGlide {
        id: toTop
        target: grid
    }

    // Offset 0: the sort row at the top.
    function jumpToStart() {
        toTop.stop()
        grid.positionViewAtBeginning()
        if (grid.headerItem)
            grid.contentY = grid.headerItem.y
    }

    function checkNearEnd() {
        if (!albums || byYear || grid.height <= 0)
            return
        const left = Math.max(0, grid.originY + grid.contentHeight - (grid.contentY + grid.height))
        if (left < grid.height)
            albums.onNearEnd()
    }

    Component {
        id: sortRow
        LibrarySortFilterRow {
            width: page.width
            sortKey: "libraryAlbumSortControl"
            labels: page.albums ? page.albums.sortLabels : []
            value: page.albums ? page.albums.sort : 0
            downloadedOnly: page.frame ? page.frame.downloadedOnly : false
            alignWithGrid: !page.byYear
            onSortChosen: v => page.albums.setSort(v)
            onDownloadedToggled: on => page.frame.updateDownloadedOnly(on)
        }
    }

    Component {
        id: emptyView
        EmptyState {
            objectName: "libraryAlbumsEmpty"
            width: page.width
            height: Math.max(320, page.height - 96)
            title: page.albums ? page.albums.emptyTitle : ""
            message: page.albums ? page.albums.emptyMessage : ""
            icon: page.albums ? page.albums.emptyIcon : ""
            action: page.screenModel && page.screenModel.albumsShowAllAvailable ? showAll : null
        }
    }
    Component {
        id: showAll
        LibraryShowAllAction { onClicked: page.screenModel.showAllAlbums() }
    }

    ResponsiveContentGrid {
        id: grid
        objectName: "libraryAlbumsGrid"
        anchors.fill: parent
        visible: !page.byYear
        boundsBehavior: Flickable.DragOverBounds
        anchorKey: "library-albums"
        itemCount: page.albums ? page.albums.gridModel.count : 0
        ScrollBar.vertical: TarloScrollBar {}
        onContentYChanged: page.checkNearEnd()
        onHeightChanged: page.checkNearEnd()
        // A grown grid is measured again; a first page shorter than the
        // view pulls the next one by itself.
        onContentHeightChanged: page.checkNearEnd()
        header: Loader {
            sourceComponent: sortRow
        }
        footer: Column {
            width: grid.width
            // The failed and loading states are made only while they show.
            Loader {
                width: parent.width
                height: Math.max(320, page.height - 96)
                active: page.albums !== null && page.albums.failed
                visible: active
                sourceComponent: ErrorState {
                    objectName: "libraryAlbumsError"
                    title: "Could Not Load Albums"
                    canRetry: true
                    onRetry: page.screenModel.retryPages()
                }
            }
            Loader {
                width: parent.width
                active: page.albums !== null && page.albums.loading
                visible: active
                sourceComponent: ShimmerListPage {
                    objectName: "libraryAlbumsLoading"
                    rowCount: 3
                }
            }
            Loader {
                active: page.albums !== null && page.albums.empty && !page.albums.loading && !page.albums.failed
                sourceComponent: emptyView
            }
            Label {
                objectName: "libraryAlbumsFooter"
                width: parent.width
                visible: text.length > 0
                horizontalAlignment: Text.AlignHCenter
                topPadding: 12
                bottomPadding: 16
                text: page.albums ? page.albums.footerText : ""
                textFormat: Text.PlainText
                font: Theme.text.bodySmall
                color: Theme.colors.onSurfaceVariant
            }
        }
        tileDelegate: Component {
            AlbumCard {
                readonly property albumCard album: page.revision, page.screenModel.albumAt(index)
                objectName: "libraryAlbumCard_" + album.albumId
                albumId: album.albumId
                title: album.name
                artistName: album.artistName
                coverArtId: album.coverArt
                coverArtRevision: album.coverArtRevision
                heroTag: album.heroTag
                size: "library"
                onTapped: page.screenModel.openAlbum(albumId, heroTag)
                longPressEnabled: !!page.entityMenu
                onLongPressed: page.openMenu("album", albumId, this, null)
                onSecondaryTapped: position => page.openMenu("album", albumId, this, position)
            }
        }
    }

    // "By Year": its list and rail are made only while that sort is chosen.
    // The sort row stands above the list, clear of the rail.
    Loader {
        id: yearView
        anchors.fill: parent
        active: page.byYear
        sourceComponent: Item {
            function toStart() { yearToTop.start() }
            ListTopGlide {
                id: yearToTop
                objectName: "libraryAlbumYearListToTop"
                target: yearList
            }

            Loader {
                id: yearSortRow
                width: parent.width
                sourceComponent: sortRow
            }
            Item {
                id: yearBody
                anchors.top: yearSortRow.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom

                ListView {
                    id: yearList
                    objectName: "libraryAlbumYearList"
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    // The rail's width; nothing else covers the window's right side.
                    anchors.rightMargin: 52
                    bottomMargin: 12
                    clip: true
                    boundsBehavior: Flickable.DragOverBounds
                    model: page.byYear && page.albums ? page.albums.yearModel : null
                    // A year list made again starts where the last one was left.
                    property bool placed: false
                    property bool placing: false
                    // Once the rows that arrived are laid out.
                    function placeAtStoredTop() {
                        placing = false
                        if (placed || count === 0 || !page.albums)
                            return
                        positionViewAtIndex(page.albums.yearStartIndex(), ListView.Beginning)
                        placed = true
                    }
                    onCountChanged: {
                        if (!placed && !placing) {
                            placing = true
                            Qt.callLater(placeAtStoredTop) // qmllint disable type
                        }
                    }
                    footer: Column {
                        width: yearList.width
                        // No sections yet, or their read failed.
                        Loader {
                            width: parent.width
                            active: page.byYear && page.albums !== null && page.albums.loading && yearList.count === 0
                            visible: active
                            sourceComponent: ShimmerListPage {
                                objectName: "libraryAlbumYearLoading"
                                rowCount: 3
                            }
                        }
                        Loader {
                            // Only under "By Year": the hidden list would otherwise make
                            // its empty state, and remake it at every typed key.
                            active: page.byYear && page.albums !== null && !page.albums.loading && yearList.count === 0
                            sourceComponent: emptyView
                        }
                    }
                    onContentYChanged: {
                        if (!placed || !page.byYear || count === 0)
                            return
                        const top = indexAt(10, contentY + 1)
                        if (top >= 0)
                            page.albums.onYearTopIndexChanged(top, page.yearRailDragging)
                    }
                    delegate: Item {
                        id: yearRow
                        required property int index
                        required property bool isHeader
                        required property string label
                        // The row's AlbumCard list (a list of a value type has no QML type in Qt 6.4).
                        required property var albums
                        width: yearList.width
                        height: isHeader ? headerText.implicitHeight + 24 : cardsRow.height + 8
                        Label {
                            id: headerText
                            objectName: yearRow.isHeader ? "albumYearHeader_" + yearRow.label : ""
                            visible: yearRow.isHeader
                            y: 16
                            text: yearRow.label
                            textFormat: Text.PlainText
                            font: Theme.text.titleLarge
                            color: Theme.colors.onSurface
                        }
                        Row {
                            id: cardsRow
                            visible: !yearRow.isHeader
                            spacing: 8
                            // Two equal cards a row, 8 apart.
                            readonly property real cardWidth: Math.max(0, (yearRow.width - 8) / 2)
                            height: visible ? implicitHeight : 0
                            Repeater {
                                model: yearRow.isHeader ? [] : yearRow.albums
                                AlbumCard {
                                    required property albumCard modelData
                                    objectName: "year-album-" + modelData.albumId
                                    width: cardsRow.cardWidth
                                    albumId: modelData.albumId
                                    title: modelData.name
                                    artistName: modelData.artistName
                                    coverArtId: modelData.coverArt
                                    coverArtRevision: modelData.coverArtRevision
                                    heroTag: modelData.heroTag
                                    size: "library"
                                    onTapped: page.screenModel.openAlbum(albumId, heroTag)
                                    longPressEnabled: !!page.entityMenu
                                    onLongPressed: page.openMenu("album", albumId, this, null)
                                    onSecondaryTapped: position => page.openMenu("album", albumId, this, position)
                                }
                            }
                        }
                    }
                }

                SectionRail {
                    id: yearRail
                    objectName: "albumYearRail"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.bottom: parent.bottom
                    anchors.topMargin: 8
                    anchors.bottomMargin: 8
                    railWidth: 52
                    labels: page.albums ? page.albums.railLabels : []
                    selected: page.albums ? page.albums.selectedYearLabel : ""
                    indexAt: (dy, h, n) => page.screenModel.railIndexAt(dy, h, n)
                    onSelect: label => {
                        const target = page.albums.scrollToYearDecade(label)
                        if (target >= 0)
                            yearList.positionViewAtIndex(target, ListView.Beginning)
                    }
                    onDragStarted: { page.yearRailDragging = true; page.frame.setRailDragging(1, true) }
                    onDragEnded: { page.yearRailDragging = false; page.frame.setRailDragging(1, false) }
                }
                RailOverlay {
                    objectName: "albumYearOverlay"
                    anchors.fill: yearList
                    visible: page.yearRailDragging && page.albums.selectedYearLabel.length > 0
                    text: page.albums ? page.albums.selectedYearLabel : ""
                }
                TarloRefreshIndicator {
                    anchors.fill: yearList
                    flickable: yearList
                    refreshState: page.screenModel ? page.screenModel.refreshState : null
                }
            }
        }
    }

    // Pulled down past its top, either view refreshes the library.
    TarloRefreshIndicator {
        anchors.fill: grid
        visible: !page.byYear
        flickable: grid
        refreshState: page.screenModel ? page.screenModel.refreshState : null
    }
}
