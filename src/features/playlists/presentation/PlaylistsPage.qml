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
    // The library frame: its scroll-to-top requests name the page.
    property var frame: null
    signal clearTypeFilter()
    readonly property int view: pageModel ? pageModel.view : PlaylistsPageStates.PlaylistsPageView.shimmer

    Connections {
        target: page.frame
        function onScrollPageToTop(name) {
            if (name !== "playlists")
                return
            toTop.target = page.wide ? gridList : list
            toTop.from = toTop.target.contentY // qmllint disable type
            toTop.start()
        }
    }
    ListTopGlide {
        id: toTop
        duration: Theme.reduceMotion ? 0 : 450
    }

    onTypeFilterChanged: if (pageModel) pageModel.setTypeFilter(typeFilter)
    onPageModelChanged: if (pageModel) pageModel.setTypeFilter(typeFilter)

    TarloProgressBar {
        objectName: "libraryPlaylistsSyncing"
        anchors.top: parent.top
        width: parent.width
        z: 2
        indeterminate: true
        visible: page.pageModel && page.pageModel.syncing
    }
    ShimmerListPage {
        anchors.fill: parent
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.shimmer
        rowCount: 8
        leadingSize: 48
    }
    ErrorState {
        objectName: "libraryPlaylistsError"
        anchors.fill: parent
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.error
        title: "Failed to load playlists"
        canRetry: true
        onRetry: page.pageModel.retry()
    }
    EmptyState {
        objectName: "libraryPlaylistsEmpty"
        anchors.fill: parent
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.empty
        icon: "queue_music"
        title: "No Playlists Yet"
        message: "Create a playlist to get started."
    }
    EmptyState {
        objectName: "libraryPlaylistsNoResults"
        anchors.fill: parent
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.noResults
        icon: "search_off"
        title: page.pageModel ? page.pageModel.noResultsTitle : ""
        message: "Try a different search"
        action: Component {
            TarloButton {
                objectName: "playlistsClearFilterAction"
                text: "Show All"
                iconName: "filter_alt_off"
                onClicked: page.clearTypeFilter()
            }
        }
    }

    // Rows below 600 px, cards in a grid per section from there.
    readonly property bool wide: width >= 600

    function openActions(entry, anchorItem, globalPoint) {
        if (!entry.editable)
            return
        const entries = page.pageModel.actionEntries(entry.entryId)
        if (entries.length === 0)
            return
        actionsMenu.playlistId = entry.entryId
        const point = globalPoint !== undefined ? globalPoint
                      : anchorItem.mapToGlobal(anchorItem.width / 2, anchorItem.height / 2)
        actionsMenu.show(entries, point)
    }

    ListView {
        id: list
        objectName: "libraryPlaylistsList"
        anchors.fill: parent
        clip: true
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.list && !page.wide
        // Always draggable, so a short list can be pulled to refresh.
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        leftMargin: 12
        rightMargin: 12
        bottomMargin: 80
        model: page.wide ? null : page.pageModel
        delegate: Loader {
            id: line
            required property string entryKey
            required property int kind
            required property string entryId
            required property string title
            required property string subtitle
            required property string coverArt
            required property var mosaic
            required property string image
            required property bool editable
            required property bool opens
            width: ListView.view.width - 24
            sourceComponent: kind === PlaylistsPageEntries.PlaylistsPageEntryKind.header ? headerLine : kind === PlaylistsPageEntries.PlaylistsPageEntryKind.error ? errorLine : playlistLine
        }
    }

    // The wide form: one grid of cards per section under its title, all in
    // one list whose rows of cards are built as they scroll into view.
    readonly property var gridSections: page.wide && page.pageModel ? page.pageModel.gridSections : []
    ResponsiveContentGrid {
        id: gridList
        objectName: "libraryPlaylistsGrid"
        anchors.fill: parent
        clip: true
        visible: page.view === PlaylistsPageStates.PlaylistsPageView.list && page.wide
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.DragOverBounds
        anchorKey: "library-playlists"
        sections: page.gridSections.map(s => ({ key: s.key, itemCount: s.entries.length, delegate: cardTile }))
        section.property: "sectionKey"
        section.delegate: Item {
            id: sectionHead
            required property string section
            readonly property int sectionIndex: page.gridSections.findIndex(s => s.key === sectionHead.section)
            readonly property var sectionData: sectionIndex >= 0 ? page.gridSections[sectionIndex] : null
            // The title lines up with the centred tiles: the left padding
            // of the section's first row.
            readonly property real inset: {
                gridList.width
                gridList.rows.contentExtent
                gridList.contentY
                const row = sectionIndex >= 0 ? gridList.itemAtIndex(gridList.rows.rowOfItem(sectionIndex, 0)) : null
                return row ? row.leftPadding : 24
            }
            width: gridList.width
            visible: sectionData !== null && sectionData.title.length > 0
            height: visible ? sectionTitle.implicitHeight + 24 : 0
            TarloSectionHeader {
                id: sectionTitle
                objectName: "libraryPlaylistsHeader-" + sectionHead.section
                x: sectionHead.inset
                y: 16
                width: parent.width - 2 * sectionHead.inset
                title: sectionHead.sectionData ? sectionHead.sectionData.title : ""
            }
        }
        footer: Column {
            width: gridList.width
            ErrorState {
                objectName: "library-playlists-load-error"
                width: parent.width
                visible: page.pageModel !== null && page.pageModel.serverPlaylistsFailed
                title: "Failed to load playlists"
                canRetry: true
                onRetry: page.pageModel.retryServerPlaylists()
            }
            Item { width: 1; height: 80 }
        }
    }
    Component {
        id: cardTile
        PlaylistCard {
            // The row that holds this tile names its section.
            readonly property int sectionIndex: parent && parent.parent && parent.parent.sectionIndex !== undefined // qmllint disable type
                                                ? parent.parent.sectionIndex : -1
            entry: sectionIndex >= 0 && page.gridSections[sectionIndex]
                   ? page.gridSections[sectionIndex].entries[index] || null : null
        }
    }

    TarloRefreshIndicator {
        anchors.fill: parent
        flickable: page.wide ? gridList : list
        refreshState: page.pageModel ? page.pageModel.refreshState : null
    }

    component PlaylistArtwork: Item {
        id: art
        property var entry: null
        property real side: 48
        // A card's cover falls back to the queue-music icon, a row's to the
        // album icon.
        property bool cardForm: false
        width: side
        height: side
        readonly property bool usesMosaic: entry !== null
                                           && (entry.kind !== PlaylistsPageEntries.PlaylistsPageEntryKind.playlist || entry.mosaic.length > 0)
        PlaylistCoverMosaic {
            visible: art.usesMosaic && (!art.entry || art.entry.image.length === 0)
            covers: art.entry ? art.entry.mosaic : []
            size: art.side
            fallbackIcon: art.entry && art.entry.kind === PlaylistsPageEntries.PlaylistsPageEntryKind.trending ? "trending_up" : "auto_awesome"
        }
        ExternalArtworkImage {
            objectName: "playlistsPageArtworkImage"
            visible: art.entry !== null && art.entry.image.length > 0
            anchors.fill: parent
            url: art.entry ? art.entry.image : ""
            feature: Integrations.IntegrationFeature.listenBrainzWeeklyPlaylists
            cornerRadius: AlbumCards.coverArtShape === "square" ? 0 : art.side >= 96 ? 12 : art.side >= 40 ? 8 : 4
            fallback: Component {
                PlaylistCoverMosaic {
                    covers: art.entry ? art.entry.mosaic : []
                    size: art.side
                }
            }
        }
        CoverArtImage {
            objectName: "libraryPlaylistCover"
            visible: !art.usesMosaic
            anchors.fill: parent
            placeholderIcon: art.cardForm ? "queue_music" : "album"
            size: art.side
            fetchSize: art.side > 48 ? 600 : 96
            coverArtId: art.entry ? art.entry.coverArt : ""
        }
    }

    component PlaylistCard: Item {
        id: card
        property var entry: null
        property int index: -1
        readonly property string title: entry ? entry.title : ""
        readonly property string subtitle: entry ? entry.subtitle : ""
        objectName: entry ? (entry.kind === PlaylistsPageEntries.PlaylistsPageEntryKind.trending ? "library-playlist-trending" : "library-playlist-" + entry.entryId) : ""
        width: parent ? parent.width : 160
        height: parent ? parent.height : 200
        // The album cards' caption: over the artwork, or in the flat look in
        // the band below it that the grid leaves for it.
        AlbumCardCaptionLayout {
            cardWidth: card.width
            title: card.title
            subtitle: card.subtitle
            PlaylistArtwork {
                id: cardArt
                entry: card.entry
                side: card.width
                cardForm: true
                AlbumCardLabel {
                    title: card.title
                    subtitle: card.subtitle
                    coverArtId: card.entry ? card.entry.coverArt : ""
                }
            }
        }
        // The artwork's square.
        MouseArea {
            width: card.width
            height: card.width
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: mouse => {
                if (!card.entry)
                    return
                if (mouse.button === Qt.RightButton)
                    page.openActions(card.entry, card, mapToGlobal(mouse.x, mouse.y))
                else
                    page.pageModel.openEntry(card.entry.entryId)
            }
        }
        TarloTooltip {
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            visible: card.entry !== null && card.entry.editable
            message: "More Options"
            TarloIconButton {
                id: cardMore
                objectName: card.entry ? "library-playlist-more-" + card.entry.entryId : ""
                width: 36
                height: 36
                filledTonal: true
                text: IconSet.glyph("more_vert")
                font.family: IconSet.family
                Accessible.name: "More Options"
                onClicked: page.openActions(card.entry, cardMore, undefined)
            }
        }
    }

    // A title of the narrow list: 16 from the list's edges and above, 4 over its rows.
    Component {
        id: headerLine
        Item {
            id: headerSlot
            readonly property var line: parent
            height: narrowHeader.implicitHeight + 16 + 4
            TarloSectionHeader {
                id: narrowHeader
                objectName: "libraryPlaylistsHeader-" + headerSlot.line.entryKey // qmllint disable type
                x: 16 - list.leftMargin
                y: 16
                width: list.width - 32
                title: headerSlot.line.title // qmllint disable type
            }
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
            objectName: entry.kind === PlaylistsPageEntries.PlaylistsPageEntryKind.trending ? "library-playlist-trending" : "library-playlist-" + entry.entryId
            title: entry.title
            subtitle: entry.subtitle
            tappable: true
            // Compact density: smaller artwork in a dense row.
            dense: Theme.density === 1
            leading: Component {
                PlaylistArtwork {
                    objectName: "libraryPlaylistRowArtwork"
                    entry: row.entry
                    side: row.dense ? 40 : 48
                }
            }
            trailing: Component {
                Row {
                    spacing: 4
                    TarloTooltip {
                        visible: row.entry.editable
                        message: "More Options"
                        TarloIconButton {
                            id: rowMore
                            objectName: "library-playlist-more-" + row.entry.entryId
                            text: IconSet.glyph("more_vert")
                            font.family: IconSet.family
                            Accessible.name: "More Options"
                            onClicked: page.openActions(row.entry, rowMore, undefined)
                        }
                    }
                    ShellIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron_right"
                        size: 20
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }
            onTapped: page.pageModel.openEntry(entry.entryId)
            onSecondaryTapped: function(position) {
                page.openActions(entry, row, mapToGlobal(position.x, position.y))
            }
        }
    }

    DesktopContextMenu {
        id: actionsMenu
        objectName: "libraryPlaylistActionsMenu"
        property string playlistId: ""
        onFinished: value => { if (value !== undefined) page.pageModel.chooseAction(playlistId, value) }
    }

    TarloFab {
        objectName: "libraryPlaylistsNewPlaylist"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        text: IconSet.glyph("add")
        font.family: IconSet.family
        font.pixelSize: 24
        highlighted: true
        ToolTip.visible: hovered
        ToolTip.text: "New Playlist"
        onClicked: page.pageModel.createPlaylist()
    }
}
