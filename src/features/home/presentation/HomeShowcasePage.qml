import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// One wide page of the desktop showcase: the slide's card on the left and
// its songs on the right (an album's with Play and Shuffle, a weekly
// playlist's recommendations, or the chart's ranked rows).
Item {
    id: page
    property DesktopShowcasePageModel model: null
    property PlaybackIndicatorSource indicators: null
    property SongStatusSource songStatus: null
    property Item entityMenu: null
    property Item menuCaller: page
    // The page on show: only it carries the keys of its controls.
    property bool current: false
    readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
    readonly property real radius: AlbumCards.coverArtShape === "square" ? 0 : 12
    readonly property real visualWidth: Math.min(height, 0.4 * width)
    readonly property int kind: model ? model.kind : HomeShowcase.HomeShowcaseKind.none

    function openAlbumMenu(anchor) {
        if (page.entityMenu && page.model)
            page.entityMenu.openFor("album", page.model.itemId, page.menuCaller, anchor) // qmllint disable type
    }

    RowLayout {
        anchors.fill: parent
        visible: page.kind !== HomeShowcase.HomeShowcaseKind.none
        spacing: page.flat ? 16 : 8

        // The card: the cover (or the playlist's mosaic) with its caption.
        Item {
            objectName: "home-random-desktop-visual"
            Layout.preferredWidth: page.visualWidth
            Layout.fillHeight: true
            // The card's elevation; flat surfaces cast none.
            CardShadow {
                objectName: "home-random-desktop-card-shadow"
                anchors.fill: card
                anchors.margins: -extent
                radius: page.radius
                blur: 6
                offsetY: 2
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Rectangle {
                id: card
                anchors.fill: parent
                anchors.leftMargin: page.flat || page.kind !== HomeShowcase.HomeShowcaseKind.album ? 0 : 2
                anchors.rightMargin: anchors.leftMargin
                anchors.topMargin: page.flat || page.kind !== HomeShowcase.HomeShowcaseKind.album ? 0 : 4
                anchors.bottomMargin: anchors.topMargin
                radius: page.radius
                color: Theme.colors.surfaceContainerHigh
                clip: true
                HeroCoverArt {
                    objectName: "home-random-desktop-cover"
                    anchors.fill: parent
                    visible: page.kind === HomeShowcase.HomeShowcaseKind.album
                    heroTag: page.model ? page.model.heroTag : ""
                    coverArtId: page.model ? page.model.coverArt : ""
                    revision: page.model ? page.model.coverArtRevision : 0 // qmllint disable type
                    size: 600
                    cornerRadius: page.radius
                    isRemoteSource: page.model ? page.model.isExternal : false
                }
                ShowcasePlaylistArtwork {
                    objectName: "home-random-desktop-playlist-artwork"
                    anchors.fill: parent
                    visible: page.kind === HomeShowcase.HomeShowcaseKind.listenBrainz || page.kind === HomeShowcase.HomeShowcaseKind.trending
                    kind: page.kind
                    hasPlaylist: page.model ? page.model.hasPlaylist : false
                    loading: page.model ? page.model.loading : false
                    imageUrl: page.model ? page.model.imageUrl : ""
                    covers: page.model ? page.model.coverArtIds : []
                    size: 480
                    cornerRadius: page.radius
                }
                // Scrim and caption fade while the cover flies between pages.
                HeroRouteChrome {
                    anchors.fill: parent
                    // Sized by the card, not by what it holds.
                    implicitWidth: 0
                    implicitHeight: 0
                    heroTag: page.model ? page.model.heroTag : ""
                    ArtworkScrim {
                        anchors.fill: parent
                        visible: page.kind === HomeShowcase.HomeShowcaseKind.album
                        alphas: [0, 0, 102, 208]
                        stops: [0, 0.52, 0.74, 1]
                        radius: page.radius
                    }
                    ArtworkScrim {
                        anchors.fill: parent
                        visible: page.kind !== HomeShowcase.HomeShowcaseKind.album
                        alphas: [0, 199]
                        radius: page.radius
                    }
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.bottomMargin: 10
                        spacing: page.kind === HomeShowcase.HomeShowcaseKind.album ? 2 : 4
                        MarqueeText {
                            objectName: "home-random-desktop-title"
                            Layout.fillWidth: true
                            visible: page.kind === HomeShowcase.HomeShowcaseKind.album
                            text: page.model ? page.model.title : ""
                            color: "white"
                            // The caption's shadow on bright covers.
                            shadowColor: Qt.rgba(0, 0, 0, 0.6)
                            font.pixelSize: 16
                            font.weight: 700
                            onScreen: page.visible && page.current
                        }
                        Label {
                            objectName: "home-random-desktop-playlist-title"
                            Layout.fillWidth: true
                            visible: page.kind !== HomeShowcase.HomeShowcaseKind.album
                            text: page.model ? page.model.title : ""
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 16
                            font.weight: 700
                            wrapMode: Text.Wrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "home-random-desktop-caption"
                            Layout.fillWidth: true
                            visible: text.length > 0
                            text: page.model ? (page.kind === HomeShowcase.HomeShowcaseKind.album ? page.model.artist : page.model.subtitle) : ""
                            textFormat: Text.PlainText
                            color: Qt.rgba(1, 1, 1, page.kind === HomeShowcase.HomeShowcaseKind.album ? 0.9 : 0.78)
                            font.pixelSize: page.kind === HomeShowcase.HomeShowcaseKind.album ? 14 : 12
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            CaptionShadow {
                                color: page.kind === HomeShowcase.HomeShowcaseKind.album ? Qt.rgba(0, 0, 0, 0.6) : "transparent"
                            }
                        }
                    }
                }
                TarloBusyIndicator {
                    objectName: "home-random-desktop-playlist-spinner"
                    visible: page.model !== null && page.model.loading
                    running: visible && page.visible
                    width: 22
                    height: 22
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 14
                }
                // The ink of a hover or press, in the theme's large corners.
                Rectangle {
                    objectName: "home-random-desktop-card-ink"
                    anchors.fill: parent
                    radius: Theme.data ? Theme.data.lgRadius : 16
                    color: "white"
                    readonly property real strength: Theme.data ? Theme.data.hoverOpacity : 0.09
                    opacity: cardArea.pressed ? 2 * strength : cardArea.containsMouse ? strength : 0
                    visible: opacity > 0
                }
                MouseArea {
                    id: cardArea
                    objectName: page.current ? "home-random-desktop-card" : ""
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    cursorShape: page.kind === HomeShowcase.HomeShowcaseKind.listenBrainz && page.model && page.model.loading
                                 ? Qt.ArrowCursor : Qt.PointingHandCursor
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton) {
                            if (page.kind === HomeShowcase.HomeShowcaseKind.album)
                                page.openAlbumMenu(mapToGlobal(mouse.x, mouse.y))
                            return
                        }
                        if (page.model)
                            page.model.openCard()
                    }
                    onPressAndHold: mouse => {
                        if (page.kind === HomeShowcase.HomeShowcaseKind.album && mouse.button === Qt.LeftButton) {
                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                            page.openAlbumMenu(null)
                        }
                    }
                }
            }
        }

        // The list panel: a tinted box unless surfaces are flat.
        Rectangle {
            objectName: "home-random-desktop-list-panel"
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: page.flat ? "transparent" : Qt.alpha(Theme.colors.surfaceContainerLowest, 0.28)
            border.width: page.flat ? 0 : 1
            border.color: Qt.alpha(Theme.colors.outlineVariant, 0.34)
            radius: page.flat ? 0 : (Theme.data ? Theme.data.xlRadius : 28)
            Loader {
                anchors.fill: parent
                anchors.leftMargin: page.flat ? 0 : 14
                anchors.rightMargin: page.flat ? 0 : 14
                anchors.topMargin: page.flat ? 0 : 10
                anchors.bottomMargin: page.flat ? 0 : 10
                sourceComponent: page.kind === HomeShowcase.HomeShowcaseKind.album ? albumSongs
                               : page.kind === HomeShowcase.HomeShowcaseKind.listenBrainz ? weeklyRows
                               : page.kind === HomeShowcase.HomeShowcaseKind.trending ? playlistRows : null
            }
        }
    }

    Component {
        id: albumSongs
        Item {
            id: songsBox
            readonly property int state_: page.model ? page.model.songsState : ListBodies.ListBodyState.loading
            Label {
                objectName: "home-random-desktop-loading"
                anchors.centerIn: parent
                visible: songsBox.state_ === ListBodies.ListBodyState.loading
                text: "Loading\u2026"
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            ColumnLayout {
                objectName: "home-random-desktop-empty"
                anchors.centerIn: parent
                width: parent.width
                visible: songsBox.state_ === ListBodies.ListBodyState.empty
                spacing: 10
                Label {
                    Layout.fillWidth: true
                    text: "Like more songs or pull to refresh to discover new picks."
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                TarloButton {
                    objectName: page.current ? "home-random-desktop-open-album" : ""
                    Layout.alignment: Qt.AlignHCenter
                    tonal: true
                    text: "Open Album"
                    iconName: "album_outlined"
                    onClicked: page.model.openAlbumPage()
                }
            }
            ColumnLayout {
                anchors.fill: parent
                visible: songsBox.state_ === ListBodies.ListBodyState.list
                spacing: 0
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 4
                    Layout.bottomMargin: 6
                    Label {
                        objectName: page.current ? "home-random-desktop-reason" : ""
                        Layout.fillWidth: true
                        text: page.model ? page.model.reason : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        font.weight: 500
                        color: Theme.colors.onSurfaceVariant
                    }
                    EntityActionBar {
                        compact: true
                        playKey: page.current ? "home-random-desktop-play" : ""
                        shuffleKey: page.current ? "home-random-desktop-shuffle" : ""
                        onPlay: page.model.queueAll(false)
                        onShuffle: page.model.queueAll(true)
                    }
                }
                Item {
                    id: listSpace
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    ListView {
                        id: songList
                        objectName: page.model ? page.model.listKey : ""
                        width: parent.width
                        readonly property var wholeRows: page.model ? page.model.songListHeight(
                                                             count, listSpace.height, page.flat) : -1
                        height: wholeRows >= 0 ? wholeRows : listSpace.height
                        clip: true
                        spacing: 4
                        model: page.model ? page.model.songs : []
                        delegate: AdaptiveTrackRow {
                            id: songRow
                            required property songRow modelData
                            required property int index
                            readonly property songRow song: modelData
                            readonly property string songId: modelData.id
                            objectName: "home-random-desktop-song-row-" + songId
                            width: songList.width
                            title: song.title
                            artist: song.artist
                            album: song.album
                            showAlbum: true
                            durationSeconds: song.duration > 0 ? song.duration : 0
                            isRemote: song.isExternal
                            isActive: indicator.active
                            // The row is announced as the one playing while its song plays or loads.
                            Accessible.role: Accessible.ListItem
                            Accessible.name: title
                            Accessible.selected: indicator.active
                            Accessible.description: indicator.active ? "Now Playing" : ""
                            minHeight: 48
                            paddingStart: 8
                            paddingEnd: 8
                            paddingTop: 4
                            paddingBottom: 4
                            leadingWidth: 24
                            SongPlaybackIndicator {
                                id: indicator
                                source: page.indicators
                                songId: songRow.songId
                            }
                            leading: Component {
                                Item {
                                    implicitWidth: 24
                                    implicitHeight: 24
                                    Label {
                                        anchors.centerIn: parent
                                        visible: indicator.state === SongPlayback.SongPlaybackIndicatorState.inactive
                                        text: songRow.index + 1
                                        font.pixelSize: 13
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                    SongPlaybackMarker {
                                        anchors.centerIn: parent
                                        playbackState: indicator.state
                                        size: 17
                                    }
                                }
                            }
                            trailing: Component {
                                DesktopSongActions {
                                    source: page.songStatus
                                    song: ({ id: songRow.songId, albumId: page.model ? page.model.itemId : "" })
                                    isRemote: !!songRow.song.isExternal
                                    keyPrefix: "home-random-desktop"
                                    contextMenu: page.entityMenu
                                }
                            }
                            onTapped: page.model.playSong(index)
                            onSecondaryTapDown: function(globalPosition) {
                                if (page.entityMenu)
                                    page.entityMenu.openFor("song", songId, page.menuCaller, globalPosition)
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: weeklyRows
        DesktopListenBrainzSongList {
            model: page.model ? page.model.weeklySongs : null
            indicators: page.indicators
        }
    }

    Component {
        id: playlistRows
        Item {
            readonly property int state_: page.model ? page.model.rowsState : ListBodies.ListBodyState.loading
            Label {
                objectName: "home-random-desktop-playlist-loading"
                anchors.centerIn: parent
                visible: parent.state_ === ListBodies.ListBodyState.loading
                text: "Loading playlist..."
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            Label {
                objectName: "home-random-desktop-playlist-empty"
                anchors.centerIn: parent
                visible: parent.state_ === ListBodies.ListBodyState.empty
                text: "No Tracks Yet"
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            ListView {
                id: rowList
                objectName: "trending-desktop-songs"
                anchors.fill: parent
                visible: parent.state_ === ListBodies.ListBodyState.list
                clip: true
                model: page.model ? page.model.chartRows : null
                ListOffsetKeeper {
                    list: rowList
                    load: () => page.model ? page.model.savedOffset(rowList.objectName) : 0
                    store: offset => { if (page.model) page.model.saveOffset(rowList.objectName, offset) }
                }
                delegate: AdaptiveTrackRow {
                    id: chartRow
                    required property int index
                    required property var rank
                    required property bool hasSong
                    required property string songId
                    required property int status
                    required property int duration
                    required title
                    required artist
                    required album
                    required isRemote
                    readonly property bool matching: status === TrackMatch.TrackMatchLabelKind.matching
                    objectName: "trending-desktop-row-" + (hasSong ? songId : "rank-" + rank)
                    width: rowList.width
                    opacity: status === TrackMatch.TrackMatchLabelKind.unavailable ? 0.58 : 1
                    showAlbum: true
                    durationSeconds: duration > 0 ? duration : 0
                    isActive: indicator.active
                    // The row is announced as the one playing while its song plays or loads.
                    Accessible.role: Accessible.ListItem
                    Accessible.name: title
                    Accessible.selected: indicator.active
                    Accessible.description: indicator.active ? "Now Playing" : ""
                    minHeight: 48
                    paddingStart: 12
                    paddingEnd: 12
                    paddingTop: 8
                    paddingBottom: 8
                    leadingWidth: 32
                    SongPlaybackIndicator {
                        id: indicator
                        source: chartRow.hasSong ? page.indicators : null
                        songId: chartRow.songId || ""
                    }
                    leading: Component {
                        Item {
                            implicitWidth: 32
                            implicitHeight: 24
                            Label {
                                anchors.centerIn: parent
                                visible: indicator.state === SongPlayback.SongPlaybackIndicatorState.inactive
                                text: chartRow.rank
                                maximumLineCount: 2
                                font.pixelSize: 13
                                color: Theme.colors.onSurfaceVariant
                            }
                            SongPlaybackMarker {
                                anchors.centerIn: parent
                                playbackState: indicator.state
                                size: 18
                            }
                        }
                    }
                    matchStatusLabel: hasSong ? null : statusLabel
                    Component {
                        id: statusLabel
                        TrackMatchStatusLabel {
                            kind: chartRow.status
                        }
                    }
                    trailing: hasSong ? null : searchButton
                    Component {
                        id: searchButton
                        TarloTooltip {
                            message: chartRow.matching ? "Matching" : "Search"
                            TarloIconButton {
                                objectName: chartRow.objectName + "-search"
                                enabled: !chartRow.matching
                                text: IconSet.glyph(chartRow.matching ? "hourglass_empty" : "search")
                                font.family: IconSet.family
                                Accessible.name: chartRow.matching ? "Matching" : "Search"
                                onClicked: page.model.searchRow(chartRow.index)
                            }
                        }
                    }
                    onTapped: if (hasSong) page.model.playSong(index)
                }
            }
        }
    }
}
