import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The playlist page (desktop form): the header with the name and the owner
// line, a filter field, then the entries keyed by occurrence. Which view
// shows and every text come from the view-model.
DesktopFrame {
    id: screen
    objectName: "playlistDetailScreen"
    property PlaylistDetailViewModel model: null
    // The playing marker of the rows and the state of their song actions.
    property var indicators: null
    property var songStatus: null
    readonly property var typeFilter: model ? model.typeFilter : null
    signal backToLibrary()

    // The loading outlines wait for a frame that showed the page still
    // loading: rows ready within a frame never build an outline.
    readonly property bool loading: !!model && (model.view === PlaylistDetailStates.PlaylistPageView.loading || model.listLoading)
    property bool outlineDue: false
    // The window's height class: short below 760, tall from 960.
    readonly property bool shortHeight: Window.height < 760
    Connections {
        target: screen.loading && !screen.outlineDue ? screen.Window.window : null
        function onFrameSwapped() { screen.outlineDue = true }
    }

    // The row's actions as a sheet (a long press): the song on top, then
    // the same entries as the menu, the download entry kept current.
    function openSongSheet(visibleIndex) {
        songSheet.row = visibleIndex
        songSheet.entryKey = screen.model.entryKeyAt(visibleIndex)
        songSheet.song = screen.model.entries.songAt(visibleIndex)
        songSheet.open()
    }

    // A chosen entry of the row's menu or sheet; deleting a download asks
    // first through the shared song controls.
    // `entryKey` names the entry the menu or sheet was opened for: a list
    // that changed meanwhile never redirects the choice to another entry.
    function runSongEntry(entryKey, songId, value) {
        if (value === PlaylistSongMenu.PlaylistSongAction.deleteDownload && screen.songStatus) {
            screen.songStatus.confirmRemoveDownload(screen, songId)
            return
        }
        screen.model.chooseSongEntry(entryKey, value)
    }

    function openSongMenu(visibleIndex, globalPoint) {
        songMenu.row = visibleIndex
        songMenu.entryKey = screen.model.entryKeyAt(visibleIndex)
        songMenu.songId = screen.model.entries.songAt(visibleIndex).id
        songMenu.show(screen.model.songMenuEntries(visibleIndex), globalPoint)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The page's title bar; it has no actions.
        Label {
            objectName: "playlistDetailTitleBar"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 4
            text: "Playlist"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ShimmerListPage {
                objectName: "playlistDetailLoading"
                anchors.fill: parent
                visible: screen.outlineDue && screen.model && screen.model.view === PlaylistDetailStates.PlaylistPageView.loading
                rowCount: 8
                leadingSize: 48
            }
            // The failed and not-found views are made only while they show.
            Loader {
                anchors.fill: parent
                active: screen.model && screen.model.view === PlaylistDetailStates.PlaylistPageView.failed
                sourceComponent: ErrorState {
                    objectName: "playlistDetailError"
                    title: "Failed to load playlist"
                    canRetry: true
                    onRetry: screen.model.retry()
                }
            }
            Loader {
                anchors.fill: parent
                active: screen.model && screen.model.view === PlaylistDetailStates.PlaylistPageView.notFound
                sourceComponent: EmptyState {
                    objectName: "playlistDetailNotFound"
                    icon: "queue_music"
                    title: "Playlist Not Found"
                    message: "It may have been deleted."
                    action: Component {
                        TarloButton {
                            kind: "outlined"
                            objectName: "playlist-detail-back-to-library"
                            text: "Back to Library"
                            iconName: "library_music"
                            onClicked: screen.backToLibrary()
                        }
                    }
                }
            }

            // One scroll view, always draggable so a short list can be
            // pulled to refresh: the header, then the rows or the state
            // that stands in for them.
            ListView {
                id: entryList
                objectName: "playlistDetailList"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                visible: screen.model && screen.model.view === PlaylistDetailStates.PlaylistPageView.list
                clip: true
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.DragOverBounds
                model: screen.model ? screen.model.entries : null
                // A filter key brings other rows into view: the rows it hides
                // serve them.
                reuseItems: true
                // Rows are made as they come into view: the first frame
                // makes only the rows it shows.
                cacheBuffer: 0
                // A filter key or its clearing changes rows all over the
                // list: told of this view, the model changes the rows from
                // its top on in place, and they keep their items.
                Binding {
                    target: entryList.model
                    when: entryList.model !== null
                    property: "view"
                    value: entryList
                }
                // Tighter in a short window.
                header: Column {
                    width: entryList.width
                    spacing: screen.shortHeight ? 4 : 8
                    topPadding: screen.shortHeight ? 4 : 8
                    bottomPadding: screen.shortHeight ? 4 : 8
                    RowLayout {
                        objectName: "playlist-detail-desktop-header"
                        width: parent.width
                        spacing: screen.shortHeight ? 12 : 20
                        Item {
                            objectName: "playlistDetailCoverBox"
                            readonly property real side: screen.Window.height >= 960 ? 220 : screen.shortHeight ? 140 : 200
                            Layout.preferredWidth: side
                            Layout.preferredHeight: side
                            PlaylistCoverMosaic {
                                objectName: "playlistDetailMosaic"
                                visible: screen.model && screen.model.showsMosaic
                                covers: screen.model ? screen.model.mosaic : []
                                size: parent.side
                            }
                            CoverArtImage {
                                objectName: "playlistDetailCover"
                                anchors.fill: parent
                                visible: screen.model && !screen.model.showsMosaic
                                size: parent.side
                                fetchSize: 600
                                placeholderIcon: "queue_music"
                                coverArtId: screen.model ? screen.model.coverArt : ""
                            }
                        }
                        ColumnLayout {
                            objectName: "playlistDetailHeaderTexts"
                            Layout.fillWidth: true
                            spacing: screen.shortHeight ? 2 : 4
                            Label {
                                objectName: "playlistDetailName"
                                text: screen.model ? screen.model.name : ""
                                textFormat: Text.PlainText
                                font: screen.shortHeight ? Theme.text.headlineSmall : Theme.text.headlineMedium
                                color: Theme.colors.onSurface
                                elide: Text.ElideRight
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "playlistDetailOwnerLine"
                                text: screen.model ? screen.model.ownerLine : ""
                                textFormat: Text.PlainText
                                color: Theme.colors.onSurfaceVariant
                            }
                            // Says the list shows downloads only; the switch
                            // itself is on the library's pages.
                            TarloFilterChip {
                                objectName: "playlistDetailDownloadedChip"
                                visible: screen.model && screen.model.downloadedOnly
                                text: "Downloaded"
                                iconName: "download_done"
                                selected: true
                                focusPolicy: Qt.NoFocus
                                hoverEnabled: false
                                down: false
                            }
                            EntityActionBar {
                                objectName: "playlistDetailActions"
                                playKey: "playlistDetailPlay"
                                shuffleKey: "playlistDetailShuffle"
                                enabled: screen.model && screen.model.canPlay
                                onPlay: screen.model.play()
                                onShuffle: screen.model.shuffle()
                                EntitySecondaryAction {
                                    key: "playlistDetailDownload"
                                    icon: "download"
                                    label: "Download"
                                    onTriggered: screen.model.download()
                                }
                            }
                        }
                    }
                    TypeFilterBadge {
                        id: badge
                        objectName: "playlistDetailTypeFilterBadge"
                        width: parent.width
                        visible: screen.typeFilter !== null && screen.typeFilter.badgeVisible
                        text: screen.typeFilter ? screen.typeFilter.query : ""
                        onCleared: screen.model.clearFilter()
                    }
                    AdaptiveTrackHeader {
                        objectName: "playlistDetailTrackHeader"
                        width: parent.width
                        visible: screen.model && screen.model.canPlay
                        paddingStart: 12
                        paddingEnd: 12
                        trailingWidth: screen.model && screen.model.reorderable ? actionsShape.width + 48
                                                                                 : actionsShape.width
                    }
                }
                // Without rows: the loading outline or the empty state, in
                // the height left below the header; then 80 px of room.
                footer: Item {
                    readonly property real headerHeight: entryList.headerItem ? entryList.headerItem.height : 0
                    readonly property bool standIn: screen.model && !screen.model.canPlay
                    width: entryList.width
                    height: (standIn ? Math.max(200, entryList.height - headerHeight) : 0) + 80
                    Item {
                        objectName: "playlistDetailLoadingOutline"
                        width: parent.width
                        height: outline.implicitHeight
                        visible: parent.standIn && screen.model.listLoading && screen.outlineDue
                        Accessible.role: Accessible.StatusBar
                        Accessible.name: "Loading\u2026"
                        ShimmerListPage {
                            id: outline
                            width: parent.width
                            rowCount: 8
                            leadingSize: 48
                            adaptsToTrackRow: true
                        }
                    }
                    // Made only while the list stands empty.
                    Loader {
                        width: parent.width
                        height: parent.height - 80
                        active: parent.standIn && !screen.model.listLoading && screen.model.emptyKind === PlaylistDetailStates.PlaylistEmptyKind.noResults
                        sourceComponent: FilterNoResults {
                            objectName: "playlistDetailNoResults"
                            query: screen.model ? screen.model.filterQuery : ""
                            onShowAll: screen.model.clearFilter()
                        }
                    }
                    Loader {
                        width: parent.width
                        height: parent.height - 80
                        active: parent.standIn && !screen.model.listLoading && screen.model.emptyKind !== PlaylistDetailStates.PlaylistEmptyKind.noResults
                        sourceComponent: EmptyState {
                            objectName: "playlistDetailNoTracks"
                            icon: screen.model && screen.model.emptyKind === PlaylistDetailStates.PlaylistEmptyKind.noDownloads ? "download_done" : "music_note"
                            title: screen.model ? screen.model.emptyTitle : ""
                            message: screen.model ? screen.model.emptyMessage : ""
                        }
                    }
                }
                delegate: TrackListTile {
                    id: entryRow
                    required property string entryKey
                    required property int playlistIndex
                    required property songRow entrySong
                    required property int index
                    // Kept for reuse after its entry went: no longer that entry.
                    property bool pooled: false
                    objectName: pooled ? "" : "playlistEntry-" + entryKey
                    visible: !pooled
                    song: entrySong
                    width: ListView.view.width
                    indicators: screen.indicators
                    showArtwork: true
                    property bool dragging: false
                    property real dragShift: 0
                    z: dragging ? 2 : 1
                    transform: Translate { y: entryRow.dragShift }
                    ListView.onPooled: pooled = true
                    ListView.onReused: { pooled = false; dragShift = 0; dragging = false }
                    onTapped: screen.model.playFromEntry(index)
                    onSecondaryTapDown: function(globalPosition) { screen.openSongMenu(index, globalPosition) }
                    onLongPressed: screen.openSongSheet(index)
                    trailing: Component {
                        Row {
                            DesktopSongActions {
                                source: screen.songStatus
                                song: entryRow.entrySong
                                songId: entryRow.entrySong.id
                                isRemote: entryRow.entrySong.isExternal
                                keyPrefix: "playlist-song"
                                emphasized: true
                                moreHandler: function(anchor) {
                                    screen.openSongMenu(entryRow.index, anchor !== undefined ? anchor
                                                        : entryRow.mapToGlobal(entryRow.width, entryRow.height / 2))
                                }
                            }
                            // Drag only from the handle, at once; the drop place
                            // is where the row's centre ends up.
                            TarloTooltip {
                                visible: screen.model && screen.model.reorderable
                                message: "Reorder"
                                ShellIcon {
                                    objectName: entryRow.pooled ? "" : "playlistEntryDragHandle-" + entryRow.entryKey
                                    width: 48
                                    height: 48
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    name: "drag_handle"
                                    size: 20
                                    color: Theme.colors.onSurfaceVariant
                                    MouseArea {
                                        property real pressY: 0
                                        anchors.fill: parent
                                        preventStealing: true
                                        cursorShape: Qt.ClosedHandCursor
                                        onPressed: mouse => {
                                            pressY = mapToItem(entryList.contentItem, mouse.x, mouse.y).y
                                            entryRow.dragShift = 0
                                            entryRow.dragging = true
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragStart)
                                        }
                                        onPositionChanged: mouse => {
                                            entryRow.dragShift = mapToItem(entryList.contentItem, mouse.x, mouse.y).y - pressY
                                        }
                                        onCanceled: {
                                            entryRow.dragging = false
                                            entryRow.dragShift = 0
                                        }
                                        onReleased: {
                                            const centre = entryRow.y + entryRow.height / 2 + entryRow.dragShift
                                            let to = entryList.indexAt(10, centre)
                                            if (to < 0)
                                                to = entryRow.dragShift < 0 ? 0 : entryList.count - 1
                                            entryRow.dragging = false
                                            entryRow.dragShift = 0
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragEnd)
                                            screen.model.moveEntry(entryRow.index, to)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            TarloRefreshIndicator {
                anchors.fill: entryList
                flickable: entryList
                refreshState: screen.model ? screen.model.refreshState : null // qmllint disable type
            }
            // The width of the rows' song actions, for the header's columns.
            DesktopSongActionsModel {
                id: actionsShape
                inRow: true
                rowMode: TrackRows.TrackRowMode.wide
            }
        }
    }

    TypeFilterOverlay {
        anchors.fill: parent
        text: screen.typeFilter ? screen.typeFilter.text : ""
        active: screen.typeFilter !== null && screen.typeFilter.overlayVisible
    }

    AppModalSheet {
        id: songSheet
        objectName: "playlistSongSheet"
        property int row: -1
        property songRow song
        isScrollControlled: true
        maximumHeight: screen.height * 0.85
        property string entryKey: ""
        onFinished: value => { if (value !== undefined && screen.model) screen.runSongEntry(entryKey, song.id, value) }
        // Read again on every change of the page, so a download that ends
        // while the sheet is open shows at once.
        readonly property var entries: opened && screen.model
                                       ? (screen.model.changedCount, screen.model.songMenuEntries(row)) : []
        readonly property real entriesHeight: entries.reduce((sum, e) => sum + (e.divider ? 9 : 52), 0)
        contentItem: Flickable {
            implicitHeight: sheetHeader.implicitHeight + songSheet.entriesHeight
            contentHeight: implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            SongSheetHeader {
                id: sheetHeader
                width: parent.width
                title: songSheet.song.title
                artist: songSheet.song.artist
                album: songSheet.song.album
                coverArtId: songSheet.song.coverArt
                coverArtRevision: songSheet.song.coverArtRevision
                isRemote: songSheet.song.isExternal
            }
            Column {
                y: sheetHeader.implicitHeight
                width: parent.width
                Repeater {
                    model: songSheet.entries
                    delegate: Loader {
                        required property var modelData
                        width: parent ? parent.width : 0
                        height: modelData.divider ? 9 : 52
                        sourceComponent: modelData.divider ? sheetDivider : sheetEntry
                        Component {
                            id: sheetDivider
                            Item {
                                Rectangle { anchors.verticalCenter: parent.verticalCenter; width: parent.width; height: 1; color: Theme.colors.outlineVariant }
                            }
                        }
                        Component {
                            id: sheetEntry
                            DesktopListRow {
                                objectName: "playlistSongSheet-" + modelData.name
                                title: modelData.text
                                destructive: modelData.destructive === true
                                tappable: true
                                leading: Component {
                                    ShellIcon {
                                        name: modelData.icon || ""
                                        size: 22
                                        color: modelData.destructive === true ? Theme.colors.error
                                                                              : Theme.colors.onSurfaceVariant
                                    }
                                }
                                onTapped: songSheet.closeWith(modelData.value)
                            }
                        }
                    }
                }
            }
        }
    }

    DesktopContextMenu {
        id: songMenu
        objectName: "playlistSongMenu"
        property int row: -1
        property string entryKey: ""
        property string songId: ""
        onFinished: value => { if (value !== undefined) screen.runSongEntry(entryKey, songId, value) }
    }
}
