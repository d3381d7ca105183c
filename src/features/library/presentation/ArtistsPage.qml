import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Artists page: the "Downloaded" and "Liked" chips and the view switch
// over the artists grouped by letter, as a grid of tiles or a list of rows,
// with a letter rail at the right edge.
Item {
    id: page
    objectName: "libraryArtistsPage"
    property var screenModel: null
    readonly property var frame: screenModel ? screenModel.frame : null
    readonly property var artists: screenModel ? screenModel.artists : null
    readonly property bool gridView: screenModel !== null && screenModel.artistGrid
    property int revision: 0
    property var sections: []
    property bool railDragging: false
    property var entityMenu: null
    // A card's menu: at the pointer (a scene point) or, without one, as a sheet.
    function openMenu(kind, id, caller, scenePoint) {
        if (!entityMenu || id === "")
            return
        const anchor = scenePoint === null ? null : page.mapToGlobal(page.mapFromItem(null, scenePoint.x, scenePoint.y))
        entityMenu.openFor(kind, id, caller, anchor)
    }

    function refreshSections() {
        revision += 1
        sections = screenModel ? screenModel.artistSections().map(s => ({ key: s.key, itemCount: s.itemCount,
                                                                          artistTiles: s.artistTiles,
                                                                          trailingInset: s.trailingInset,
                                                                          delegate: tile }))
                               : []
    }
    Component.onCompleted: refreshSections()
    Connections {
        target: page.artists
        function onContentChanged() { page.refreshSections() }
    }
    Connections {
        target: page.frame
        function onScrollPageToTop(name) {
            if (name !== "artists")
                return
            if (page.gridView)
                gridToTop.start()
            else
                listToTop.start()
        }
    }
    ListTopGlide {
        id: gridToTop
        target: grid
    }
    ListTopGlide {
        id: listToTop
        objectName: "libraryArtistListToTop"
        target: list
    }

    RowLayout {
        id: chips
        objectName: "libraryArtistChips"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.topMargin: 8
        // The list's rows start 16 in; the grid's tiles 24 or 12.
        readonly property real inset: !page.gridView ? 16 : page.width >= 600 ? 24 : 12
        anchors.leftMargin: inset
        anchors.rightMargin: inset
        spacing: 8
        LibraryFilterChip {
            objectName: "libraryArtistsDownloadedChip"
            selected: page.frame ? page.frame.downloadedOnly : false
            text: "Downloaded"
            iconOn: "download_done"
            iconOff: "download_outlined"
            onToggledTo: on => page.frame.updateDownloadedOnly(on)
        }
        LibraryFilterChip {
            objectName: "libraryArtistsLikedChip"
            selected: page.artists ? page.artists.likedOnly : false
            text: "Liked"
            iconOn: "favorite"
            iconOff: "favorite_border"
            onToggledTo: on => page.frame.setArtistsLikedOnly(on)
        }
        Item { Layout.fillWidth: true }
        TarloTooltip {
            message: page.gridView ? "Switch to Artist List View" : "Switch to Artist Grid View"
            TarloButton {
                kind: "text"
                objectName: "libraryArtistViewToggle"
                flat: true
                width: 48
                height: 48
                Accessible.name: page.gridView ? "Switch to Artist List View" : "Switch to Artist Grid View"
                contentItem: ShellIcon {
                    objectName: "libraryArtistViewToggleIcon"
                    name: page.gridView ? "view_list" : "grid_view"
                    size: 24
                    color: Theme.colors.onSurfaceVariant
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.colors.onSurface
                    opacity: parent.down ? 0.12 : parent.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0 // qmllint disable type
                }
                onClicked: page.screenModel.toggleArtistView()
            }
        }
    }

    // Scrolled artists pass under the chips row, not over it.
    Item {
        id: body
        clip: true
        anchors.top: chips.bottom
        anchors.topMargin: 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Component {
            id: tile
            ArtistGridTile {
                property int index: -1
                // The row that holds this tile's cell knows its letter group.
                readonly property int sectionIndex: parent && parent.parent && parent.parent.sectionIndex !== undefined // qmllint disable type
                                                    ? parent.parent.sectionIndex : -1
                readonly property string letter: page.sections[sectionIndex] ? page.sections[sectionIndex].key : ""
                readonly property artistCard artist: page.revision, page.screenModel.artistAt(letter, index)
                objectName: "libraryArtistTile_" + artist.artistId
                name: artist.name
                coverArtId: artist.coverArt
                coverArtRevision: artist.coverArtRevision
                isExternal: artist.isExternal
                longPressEnabled: true
                onTapped: page.screenModel.openArtist(artist.artistId)
                onLongPressed: page.openMenu("artist", artist.artistId, this, null)
                onSecondaryTapped: position => page.openMenu("artist", artist.artistId, this, position)
            }
        }

        ResponsiveContentGrid {
            id: grid
            objectName: "libraryArtistGrid"
            anchors.fill: parent
            visible: page.gridView && !page.artists.empty
            boundsBehavior: Flickable.DragOverBounds
            sections: page.sections
            section.property: "sectionKey"
            section.delegate: Label {
                required property string section
                objectName: "artistGridHeader_" + section
                width: grid.width
                leftPadding: page.width >= 600 ? 24 : 12
                topPadding: 10
                bottomPadding: 6
                text: section
                textFormat: Text.PlainText
                font: Theme.text.titleMedium
                color: Theme.colors.onSurface
            }
            footer: Item { width: 1; height: 72 }
            onContentYChanged: {
                if (page.railDragging || !visible)
                    return
                const row = itemAt(20, contentY + 48)
                if (row && row.sectionIndex !== undefined && page.sections[row.sectionIndex])
                    page.artists.scrollToLetter(page.sections[row.sectionIndex].key)
            }
        }

        ListView {
            id: list
            objectName: "libraryArtistList"
            anchors.fill: parent
            anchors.rightMargin: 28
            visible: !page.gridView && !page.artists.empty
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            model: page.gridView || !page.artists ? null : page.artists.rowsModel
            // Made again (back from the grid), the list starts at the row
            // that was last at its top.
            property bool placed: false
            property bool placing: false
            // Once the switch's bindings have settled (the list shown).
            function placeAtStoredTop() {
                placing = false
                if (placed || count === 0 || !visible || !page.artists)
                    return
                positionViewAtIndex(page.artists.listStartIndex(), ListView.Beginning)
                placed = true
            }
            function schedulePlacing() {
                if (!placed && !placing) {
                    placing = true
                    Qt.callLater(placeAtStoredTop) // qmllint disable type
                }
            }
            onCountChanged: {
                if (count === 0)
                    placed = false
                schedulePlacing()
            }
            onVisibleChanged: schedulePlacing()
            onContentYChanged: {
                if (!placed || page.gridView || count === 0)
                    return
                const top = indexAt(10, contentY + 1)
                if (top >= 0)
                    page.artists.onTopRowChanged(top, page.railDragging)
            }
            delegate: Loader {
                required property int index
                required property bool isHeader
                required property string letter
                required property var artistId
                required property var name
                required property var albumCount
                required property var coverArt
                required property var coverArtRevision
                required property var liked
                width: list.width
                sourceComponent: isHeader ? letterHeader : artistRow
                Component {
                    id: letterHeader
                    Label {
                        objectName: "artistListHeader_" + letter
                        leftPadding: 16
                        topPadding: 12
                        bottomPadding: 4
                        text: letter
                        textFormat: Text.PlainText
                        font: Theme.text.titleMedium
                        color: Theme.colors.onSurface
                    }
                }
                Component {
                    id: artistRow
                    ArtistCard {
                        objectName: "libraryArtistRow_" + artistId
                        form: "list"
                        artistId: parent ? parent.artistId : "" // qmllint disable type
                        name: parent ? parent.name : "" // qmllint disable type
                        albumCount: parent ? parent.albumCount : undefined // qmllint disable type
                        coverArtId: parent && parent.coverArt ? parent.coverArt : "" // qmllint disable type
                        coverArtRevision: parent && parent.coverArtRevision ? parent.coverArtRevision : 0 // qmllint disable type
                        starred: parent ? !!parent.liked : false // qmllint disable type
                        hasMoreAction: true
                        longPressEnabled: true
                        onTapped: page.screenModel.openArtist(artistId)
                        onLongPressed: page.openMenu("artist", artistId, this, null)
                        onSecondaryTapped: position => page.openMenu("artist", artistId, this, position)
                        onMoreRequested: centre => { if (page.entityMenu) page.entityMenu.openFor("artist", artistId, this, centre) }
                        onStarToggled: page.screenModel.toggleArtistLike(artistId, !starred)
                    }
                }
            }
        }

        ShimmerListPage {
            objectName: "libraryArtistsLoading"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: page.artists !== null && page.artists.loading
            rowCount: 3
        }

        ErrorState {
            objectName: "libraryArtistsError"
            anchors.fill: parent
            visible: page.artists !== null && page.artists.failed
            title: "Could Not Load Artists"
            canRetry: true
            onRetry: page.screenModel.retryPages()
        }
        EmptyState {
            objectName: "libraryArtistsEmpty"
            anchors.fill: parent
            visible: page.artists !== null && page.artists.empty && !page.artists.loading && !page.artists.failed
            title: page.artists ? page.artists.emptyTitle : ""
            message: page.artists ? page.artists.emptyMessage : ""
            icon: page.artists ? page.artists.emptyIcon : ""
            action: page.screenModel && page.screenModel.artistsShowAllAvailable ? showAll : null
        }
        Component {
            id: showAll
            LibraryShowAllAction { onClicked: page.screenModel.showAllArtists() }
        }

        SectionRail {
            id: rail
            objectName: "artistAlphabetRail"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            railWidth: 36
            selectedLabelKey: "artistRailActiveLetter"
            labels: page.artists ? page.artists.letters : []
            selected: page.artists ? page.artists.activeLetter : ""
            indexAt: (dy, h, n) => page.screenModel.railIndexAt(dy, h, n)
            onSelect: label => {
                const header = page.artists.scrollToLetter(label)
                if (header < 0)
                    return
                if (page.gridView) {
                    const section = page.sections.findIndex(s => s.key === label)
                    const row = section >= 0 ? grid.rows.rowOfItem(section, 0) : -1
                    if (row >= 0)
                        grid.positionViewAtIndex(row, ListView.Beginning)
                } else {
                    list.positionViewAtIndex(header, ListView.Beginning)
                }
            }
            onDragStarted: { page.railDragging = true; page.frame.setRailDragging(0, true) }
            onDragEnded: { page.railDragging = false; page.frame.setRailDragging(0, false) }
        }
        RailOverlay {
            objectName: "artistAlphabetOverlay"
            anchors.fill: parent
            visible: page.railDragging && page.artists.activeLetter.length > 0
            text: page.artists ? page.artists.activeLetter : ""
        }
    }

    // Pulled down past its top, either form refreshes the library.
    TarloRefreshIndicator {
        anchors.fill: body
        flickable: page.gridView ? grid : list
        refreshState: page.screenModel ? page.screenModel.refreshState : null
    }
}
