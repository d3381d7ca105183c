import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The album page in its desktop form: the header band, the track list and
// the loading, failed and empty states. The model decides; this lays out.
FocusScope {
    id: screen
    objectName: "albumDetailScreen"
    property var model: null
    property var entityMenu: null
    property var songStatus: null
    property var genreChips: null
    // The app's PlaybackIndicatorSource: the playing song's row is marked.
    property var indicators: null
    signal back()
    signal openArtist(string artistId, string name)
    signal openLink(string url)

    readonly property int viewState: model ? model.viewState : AlbumDetail.AlbumViewState.shimmer
    readonly property bool hasContent: model ? model.hasContent : false
    focus: true

    Binding {
        target: screen.genreChips
        property: "genres"
        value: screen.model ? screen.model.genres : []
        when: screen.genreChips !== null
    }

    // "Play Now" of a track's menu plays within the listed tracks.
    Binding {
        target: screen.entityMenu ? screen.entityMenu.model : null
        property: "playsSongsInPlace"
        value: true
        when: screen.entityMenu !== null && screen.entityMenu.model !== null
    }
    // A track's menu is the album page's: it rates in its popup too.
    Binding {
        target: screen.entityMenu ? screen.entityMenu.model : null
        property: "albumSongs"
        value: true
        when: screen.entityMenu !== null && screen.entityMenu.model !== null
    }
    Connections {
        target: screen.entityMenu ? screen.entityMenu.model : null
        function onPlayNowChosen(songId) { screen.model.playSongById(songId) }
    }

    Connections {
        target: screen.model
        function onCoverArtViewerRequested(coverArtId, heroTag, isRemote, previewSize) {
            coverViewer.coverArtId = coverArtId
            coverViewer.heroTag = heroTag
            coverViewer.isRemoteSource = isRemote
            coverViewer.previewSize = previewSize
            coverViewer.shown = true
        }
        function onOpenArtistRequested(artistId, name) { screen.openArtist(artistId, name) }
    }

    function showAlbumActions() {
        if (!screen.model)
            return
        screen.model.openOverflow()
        albumSheet.open()
    }

    // Letters typed anywhere filter the list (the window's keyboard hands
    // them to the page's type-to-filter).
    readonly property var typeFilter: model ? model.typeFilter : null

    // The plain bar; with content the header shows the title and the bar
    // keeps only its Refresh.
    Rectangle {
        id: bar
        objectName: "albumPlainBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "albumBack"
                visible: !screen.hasContent
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "albumBarTitle"
                Layout.fillWidth: true
                opacity: screen.hasContent ? 0 : 1
                text: screen.model ? screen.model.barTitle : "Album"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
            DetailRefreshButton {
                objectName: "albumPlainRefresh"
                idleKey: "album-refresh-idle"
                runningKey: "album-refresh-loading"
                spinnerStroke: 2.2
                isRunning: screen.model ? screen.model.refreshing : false
                onClicked: screen.model.refresh()
            }
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }

        Loader {
            anchors.fill: parent
            anchors.margins: screen.viewState === AlbumDetail.AlbumViewState.data ? 0 : 20
            sourceComponent: screen.viewState === AlbumDetail.AlbumViewState.data ? dataView
                           : screen.viewState === AlbumDetail.AlbumViewState.failed ? failedView
                           : screen.viewState === AlbumDetail.AlbumViewState.loading ? loadingView
                           : shimmerView
        }

        // Automation sees that content is on screen.
        Item {
            objectName: "detail-page-shown"
            visible: screen.hasContent
            width: 0
            height: 0
        }

        Rectangle {
            objectName: "albumRefreshProgress"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 2
            color: Theme.colors.primary
            opacity: screen.model && screen.model.refreshing ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 160 } }
        }

        TypeFilterBadge {
            objectName: "albumTypeFilterBadge"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            visible: screen.typeFilter !== null && screen.typeFilter.badgeVisible
            text: screen.typeFilter ? screen.typeFilter.query : ""
            onCleared: screen.model.clearFilter()
        }
    }

    TypeFilterOverlay {
        anchors.fill: parent
        text: screen.typeFilter ? screen.typeFilter.text : ""
        active: screen.typeFilter !== null && screen.typeFilter.overlayVisible
    }

    Component {
        id: shimmerView
        ShimmerListPage { objectName: "albumShimmer"; rowCount: 8; desktop: true }
    }

    Component {
        id: loadingView
        DetailLoadingView {
            message: screen.model.loadingMessage
            coverArtId: screen.model.coverArt
            revision: screen.model.coverArtRevision
            entityName: screen.model.entityName
            isRemote: screen.model.isRemote
            outline: Component { DetailTrackListOutline {} }
        }
    }

    Component {
        id: failedView
        DetailLoadFailedView {
            title: "Could Not Load This Album"
            coverArtId: screen.model.coverArt
            revision: screen.model.coverArtRevision
            entityName: screen.model.entityName
            isRemote: screen.model.isRemote
            canSearch: true
            onRetry: screen.model.refresh()
            onSearch: screen.model.searchForAlbum()
        }
    }

    Component {
        id: dataView
        ListView {
            id: list
            objectName: "albumTrackList"
            clip: true
            model: screen.model.tracks
            boundsBehavior: Flickable.DragOverBounds
            reuseItems: true
            // Rows are made as they come into view (and reused after): the
            // first frame makes only the rows it shows.
            cacheBuffer: 0
            header: AlbumDetailHeader {
                width: list.width
                model: screen.model
                genreChips: screen.genreChips
                hasTracks: list.count > 0
                onOpenArtist: function(artistId, name) { screen.openArtist(artistId, name) }
                onArtistMenuRequested: function(artistId, globalPosition) {
                    if (screen.entityMenu && artistId.length > 0)
                        screen.entityMenu.openFor("artist", artistId, screen, globalPosition)
                }
                onOpenLink: function(url) { screen.openLink(url) }
                onMoreRequested: screen.showAlbumActions()
            }
            footer: Item {
                width: list.width
                height: (list.count === 0 ? Math.max(320, list.height - list.headerItem.height) : 0) + 16
                Loader {
                    anchors.fill: parent
                    anchors.bottomMargin: 16
                    active: list.count === 0
                    sourceComponent: screen.model.emptyKind === AlbumDetail.AlbumEmptyKind.noResults ? noResults : emptyState
                }
            }
            delegate: Loader {
                id: rowLoader
                required property int index
                required property int kind
                required property int disc
                required property bool firstHeader
                required property string discLabel
                required property string songId
                required property string title
                required property string artistName
                required property var track
                required property var duration
                required property bool isExternal
                required property int visibleIndex
                // Kept for reuse after its row went: no longer that row.
                property bool pooled: false
                visible: !pooled
                ListView.onPooled: pooled = true
                ListView.onReused: pooled = false
                width: list.width
                sourceComponent: kind === AlbumDetail.AlbumRenderKind.disc ? discHeader : songRow
            }
        }
    }

    Component {
        id: discHeader
        Column {
            readonly property var row: parent
            width: parent ? parent.width : 0
            topPadding: row && row.firstHeader ? 0 : 8
            // The album icon, 6 px, then "Disc <n>".
            Row {
                leftPadding: 16
                rightPadding: 16
                topPadding: 12
                bottomPadding: 4
                spacing: 6
                ShellIcon {
                    objectName: "albumDiscHeaderIcon"
                    y: parent.topPadding + Math.max(0, (discText.implicitHeight - height) / 2)
                    name: "album"
                    size: 16
                    color: Theme.colors.onSurfaceVariant
                }
                Text {
                    id: discText
                    objectName: row && !row.pooled ? "albumDiscHeader" + row.disc : ""
                    text: row ? row.discLabel : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: Theme.colors.onSurfaceVariant
                }
            }
            Rectangle {
                x: 16
                width: parent.width - 32
                height: 1
                color: Theme.colors.outlineVariant
            }
        }
    }

    Component {
        id: songRow
        TrackListTile {
            id: albumSong
            readonly property var row: parent
            objectName: row && !row.pooled ? "albumTrack" + row.visibleIndex : ""
            width: parent ? parent.width : 0
            desktop: true
            song: row ? { id: row.songId, title: row.title, artist: row.artistName,
                          duration: row.duration !== undefined && row.duration !== null ? row.duration : 0,
                          track: row.track !== undefined && row.track !== null ? row.track : 0,
                          albumId: screen.model.albumId, isExternal: row.isExternal } : ({})
            indicators: screen.indicators
            leadingGap: 6
            trailing: trackActions
            Component {
                id: trackActions
                DesktopSongActions {
                    source: screen.songStatus
                    song: albumSong.row ? { id: albumSong.row.songId, albumId: screen.model.albumId } : null
                    isRemote: albumSong.row ? albumSong.row.isExternal : false
                    keyPrefix: "album-song"
                    contextMenu: screen.entityMenu
                }
            }
            onTapped: screen.model.playTrack(row.visibleIndex)
            onLongPressed: if (screen.entityMenu) screen.entityMenu.openFor("song", row.songId, screen, null)
            onSecondaryTapDown: function(globalPosition) {
                if (screen.entityMenu) screen.entityMenu.openFor("song", row.songId, screen, globalPosition)
            }
        }
    }

    Component {
        id: noResults
        FilterNoResults {
            objectName: "albumNoResults"
            query: screen.model.activeQuery
            onShowAll: screen.model.clearFilter()
        }
    }

    Component {
        id: emptyState
        EmptyState {
            objectName: "albumEmpty"
            title: screen.model.emptyTitle
            message: screen.model.emptyMessage
            icon: screen.model.emptyIcon
            action: screen.model.emptyKind === AlbumDetail.AlbumEmptyKind.noLiked ? showAllTracks : null
        }
    }

    Component {
        id: showAllTracks
        TarloButton {
            objectName: "albumShowAllTracks"
            tonal: true
            text: "Show All Tracks"
            onClicked: screen.model.showAllTracks()
        }
    }

    // The album's overflow sheet: the cover, the artist and, for a library
    // album, its like, rating, playlist and download tiles, live while open.
    AppModalSheet {
        id: albumSheet
        objectName: "albumActionsSheet"
        isScrollControlled: true
        maximumHeight: areaHeight * 0.85
        onFinished: function(value) {
            if (screen.model) {
                screen.model.closeOverflow()
                if (value !== undefined)
                    screen.model.chooseOverflow(value)
            }
        }
        contentItem: Flickable {
            implicitHeight: sheetColumn.implicitHeight
            contentHeight: sheetColumn.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: sheetColumn
                width: parent.width
                Repeater {
                    // Its tiles are made as it opens, not with the page.
                    model: screen.model && albumSheet.visible ? screen.model.overflowEntries : []
                    delegate: Column {
                        id: tile
                        required property albumSheetItem modelData
                        width: sheetColumn.width
                        Rectangle {
                            visible: tile.modelData.dividerBefore
                            width: parent.width
                            height: 1
                            color: Theme.colors.outlineVariant
                        }
                        TarloItemDelegate {
                            objectName: "albumSheet-" + tile.modelData.key
                            width: parent.width
                            contentItem: RowLayout {
                                spacing: 16
                                ShellIcon {
                                    name: tile.modelData.icon
                                    size: 22
                                    color: tile.modelData.destructive ? Theme.colors.error : Theme.colors.onSurface
                                }
                                Column {
                                    Layout.fillWidth: true
                                    Text {
                                        text: tile.modelData.label
                                        textFormat: Text.PlainText
                                        font.pixelSize: 15
                                        color: tile.modelData.destructive ? Theme.colors.error : Theme.colors.onSurface
                                    }
                                    Text {
                                        visible: text !== ""
                                        text: tile.modelData.subtitle
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                }
                                RatingWidget {
                                    objectName: "albumSheetRating"
                                    visible: tile.modelData.entry === AlbumSheet.AlbumSheetEntry.rating
                                    compact: true
                                    rating: screen.model ? screen.model.overflowRating : 0
                                    onRated: function(rating) { screen.model.rateFromOverflow(rating) }
                                }
                            }
                            onClicked: {
                                if (tile.modelData.entry === AlbumSheet.AlbumSheetEntry.rating)
                                    return
                                if (screen.model.overflowClosesSheet(tile.modelData.entry))
                                    albumSheet.closeWith(tile.modelData.entry)
                                else
                                    screen.model.chooseOverflow(tile.modelData.entry)
                            }
                        }
                    }
                }
            }
        }
    }

    // The artwork viewer over the page; it fades in and out while the
    // header's cover flies into its square and back.
    Loader {
        id: coverViewer
        objectName: "albumCoverViewer"
        property string coverArtId: ""
        property string heroTag: ""
        property bool isRemoteSource: false
        property int previewSize: 200
        property bool shown: false
        readonly property int fadeDuration: Theme.reduceMotion ? 0 : (shown ? 170 : 130)
        anchors.fill: parent
        z: 10
        // The returning flight needs the viewer's hero until it lands.
        active: shown || opacity > 0 || coverFlight.flying
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: coverViewer.fadeDuration } }
        sourceComponent: CoverArtViewerScreen {
            coverArtId: coverViewer.coverArtId
            heroTag: coverViewer.heroTag
            previewSize: coverViewer.previewSize
            isRemoteSource: coverViewer.isRemoteSource
            onCloseRequested: coverViewer.close()
        }
        function viewerHero() {
            return item ? coverFlight.findHero(item, heroTag) : null
        }
        function headerHero() {
            return coverFlight.findHero(body, heroTag)
        }
        // Once the viewer is laid out, so that the flight knows where it lands.
        onLoaded: Qt.callLater(() => { // qmllint disable type
            if (!shown || heroTag.length === 0)
                return
            coverFlight.duration = fadeDuration
            coverFlight.fly(headerHero(), viewerHero(), true)
        })
        function close() {
            if (!shown)
                return
            if (coverFlight.flying)
                coverFlight.finish()
            shown = false
            coverFlight.duration = fadeDuration
            if (heroTag.length > 0)
                coverFlight.fly(viewerHero(), headerHero(), false)
        }
    }

    HeroFlightOverlay {
        id: coverFlight
        objectName: "albumCoverFlight"
        z: 11
    }
}
