import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The artist page in its desktop form: the name header, the biography, the
// play controls and the album sections, with the loading and failed states.
// The model decides; this lays out.
FocusScope {
    id: screen
    objectName: "artistDetailScreen"
    property var model: null
    // The song menu and the rows' download and like states.
    property var entityMenu: null
    property var songStatus: null
    // The app's PlaybackIndicatorSource, for the top tracks' markers.
    property PlaybackIndicatorSource indicators: null
    signal back()

    readonly property int viewState: model ? model.viewState : ArtistDetail.ArtistViewState.skeleton
    readonly property bool hasContent: model ? model.hasContent : false
    focus: true

    // Letters typed anywhere filter the albums and top tracks (the window's
    // keyboard hands them to the page's type-to-filter).
    readonly property var typeFilter: model ? model.typeFilter : null

    Rectangle {
        id: bar
        objectName: "artistBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            TarloIconButton {
                objectName: "artistBack"
                visible: !screen.hasContent
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "artistBarTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : "Artist"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
            DetailRefreshButton {
                isRunning: screen.model ? screen.model.refreshing : false
                onClicked: screen.model.refresh()
            }
            // The artist's menu, anchored at the button.
            TarloIconButton {
                id: barMore
                objectName: "artistMore"
                visible: screen.hasContent && screen.entityMenu !== null
                text: IconSet.glyph("more_vert")
                font.family: IconSet.family
                Accessible.name: "Show menu"
                ToolTip.text: "Show menu"
                ToolTip.visible: hovered
                onClicked: screen.entityMenu.openFor("artist", screen.model.artistId, screen,
                                                     barMore.mapToGlobal(barMore.width / 2, barMore.height / 2))
            }
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }

        Loader {
            id: bodyLoader
            anchors.fill: parent
            // The skeleton runs edge to edge, as the page it stands for.
            readonly property bool bare: screen.viewState === ArtistDetail.ArtistViewState.skeleton
            anchors.leftMargin: bare ? 0 : screen.viewState === ArtistDetail.ArtistViewState.data ? 8 : 20
            anchors.rightMargin: bare ? 0 : screen.viewState === ArtistDetail.ArtistViewState.data ? 8 : 20
            anchors.topMargin: bare ? 0 : screen.viewState === ArtistDetail.ArtistViewState.data ? 12 : 20
            anchors.bottomMargin: bare ? 0 : 20
            sourceComponent: screen.viewState === ArtistDetail.ArtistViewState.data ? dataView
                           : screen.viewState === ArtistDetail.ArtistViewState.failed ? failedView
                           : screen.viewState === ArtistDetail.ArtistViewState.loading ? loadingView
                           : skeletonView
        }

        // Pulled down past its top, the page body runs the page's refresh;
        // the bar's refresh button shows its progress, so no spinner.
        TarloRefreshIndicator {
            anchors.fill: bodyLoader
            hideSpinner: true
            // The body's list once it is loaded (the loader may still hold the previous state's view).
            flickable: bodyLoader.item instanceof Flickable ? bodyLoader.item : null // qmllint disable type
            refreshState: screen.model ? screen.model.refreshState : null
        }

        Item {
            objectName: "detail-page-shown"
            visible: screen.hasContent
            width: 0
            height: 0
        }

        TypeFilterBadge {
            objectName: "artistTypeFilterBadge"
            anchors { left: parent.left; right: parent.right; top: parent.top }
            visible: screen.typeFilter !== null && screen.typeFilter.badgeVisible
            text: screen.typeFilter ? screen.typeFilter.query : ""
            onCleared: screen.typeFilter.clearTypeFilter()
        }
    }

    TypeFilterOverlay {
        anchors.fill: parent
        text: screen.typeFilter ? screen.typeFilter.text : ""
        active: screen.typeFilter !== null && screen.typeFilter.overlayVisible
    }

    Component {
        id: skeletonView
        // The page's outline while the artist row loads: the header at its
        // height, the action bar, a section title and four album rows.
        Flickable {
            id: skeleton
            objectName: "artistLoadingSkeleton"
            contentHeight: skeletonColumn.implicitHeight
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            Accessible.role: Accessible.StaticText
            Accessible.name: "Loading Artist Details"
            Column {
                id: skeletonColumn
                width: skeleton.width
                Accessible.ignored: true
                Item {
                    objectName: "artistSkeletonHeader"
                    width: parent.width
                    height: screen.model ? screen.model.skeletonHeaderHeight(Window.height, width) : 0
                    clip: true
                    readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
                    Rectangle {
                        objectName: "artistSkeletonHeaderFlat"
                        anchors.fill: parent
                        visible: parent.flat
                        color: Theme.colors.surfaceContainer
                    }
                    // Top-left to bottom-right through three surface tones.
                    Rectangle {
                        objectName: "artistSkeletonHeaderGradient"
                        visible: !parent.flat
                        readonly property real reach: Math.sqrt(parent.width * parent.width + parent.height * parent.height)
                        anchors.centerIn: parent
                        width: reach
                        height: reach
                        rotation: -90 + Math.atan2(parent.height, parent.width) * 180 / Math.PI
                        gradient: Gradient {
                            GradientStop { position: 0; color: Theme.colors.surfaceContainerHigh }
                            GradientStop { position: 0.5; color: Theme.colors.surfaceContainer }
                            GradientStop { position: 1; color: Theme.colors.surfaceContainerLow }
                        }
                    }
                    Column {
                        anchors.left: parent.left
                        anchors.bottom: parent.bottom
                        anchors.leftMargin: 20
                        anchors.bottomMargin: 24
                        spacing: 10
                        DetailOutlineBlock { objectName: "artistSkeletonName"; blockHeight: 44; blockWidth: 240 }
                        DetailOutlineBlock { blockHeight: 16; blockWidth: 96 }
                    }
                }
                Row {
                    objectName: "artistSkeletonActions"
                    leftPadding: 16
                    rightPadding: 16
                    topPadding: 16
                    spacing: 10
                    DetailOutlineBlock { blockHeight: 40; blockWidth: 88 }
                    DetailOutlineBlock { blockHeight: 40; blockWidth: 104 }
                    DetailOutlineBlock { blockHeight: 40; blockWidth: 88 }
                }
                Item {
                    width: parent.width
                    height: 28 + 24 + 12
                    DetailOutlineBlock { objectName: "artistSkeletonSectionTitle"; x: 16; y: 28; blockHeight: 24; blockWidth: 92 }
                }
                Column {
                    x: 16
                    width: parent.width - 32
                    spacing: 12
                    Repeater {
                        model: 4
                        Row {
                            id: albumRow
                            required property int index
                            objectName: "artistSkeletonAlbumRow" + index
                            width: parent.width
                            spacing: 12
                            DetailOutlineBlock { blockHeight: 88; blockWidth: 88 }
                            Column {
                                width: albumRow.width - 88 - 12
                                spacing: 8
                                DetailOutlineBlock { objectName: "artistSkeletonAlbumTitle"; blockHeight: 16; blockWidth: parent.width }
                                DetailOutlineBlock { blockHeight: 12; blockWidth: 128 }
                            }
                        }
                    }
                }
            }
        }
    }

    Component {
        id: loadingView
        DetailLoadingView {
            message: screen.model.loadingMessage
            coverArtId: screen.model.coverArt
            entityName: screen.model.entityName
            isRemote: screen.model.isRemote
            outline: Component { DetailAlbumGridOutline {} }
        }
    }

    Component {
        id: failedView
        DetailLoadFailedView {
            title: "Could Not Load This Artist"
            coverArtId: screen.model.coverArt
            entityName: screen.model.entityName
            isRemote: screen.model.isRemote
            canSearch: screen.model.searchActionLabel.length > 0
            onRetry: screen.model.refresh()
            onSearch: screen.model.searchForArtist()
        }
    }

    // The album sections' tiles and titles: tiles read their card by
    // position, so a recycled row shows whatever card now sits there.
    Component {
        id: ownTile
        ArtistAlbumTile {
            section: 0
            cards: screen.model.albumCards
            onOpened: (albumId, heroTag) => screen.model.openAlbum(albumId, heroTag)
        }
    }
    Component {
        id: featuredTile
        ArtistAlbumTile {
            section: 1
            cards: screen.model.albumCards
            onOpened: (albumId, heroTag) => screen.model.openAlbum(albumId, heroTag)
        }
    }
    component ArtistAlbumTile: AlbumCard {
        property int section: 0
        property ArtistAlbumCardsModel cards: null
        signal opened(string albumId, string heroTag)
        readonly property albumCard card: cards ? (cards.revision, cards.at(section, index)) : noCard
        property albumCard noCard
        objectName: "artistAlbum-" + card.albumId
        albumId: card.albumId
        title: card.name
        artistName: card.artistName
        coverArtId: card.coverArt
        coverArtRevision: card.coverArtRevision
        heroTag: card.heroTag
        size: "library"
        onTapped: opened(card.albumId, card.heroTag)
    }
    Component {
        id: ownTitle
        SectionTitleBand { objectName: "artistAlbumsHeader"; title: "Albums" }
    }
    Component {
        id: featuredTitle
        SectionTitleBand { objectName: "artistFeaturedHeader"; title: "Featured In" }
    }
    component SectionTitleBand: Item {
        property alias title: header.title
        TarloSectionHeader {
            id: header
            x: 16
            y: 24
            width: parent.width - 32
        }
    }
    // The title band's height: 24 above, the title, 8 below.
    TarloSectionHeader { id: titleProbe; visible: false; title: "Albums" }

    Component {
        id: libraryArtwork
        CoverArtImage {
            coverArtId: parent && parent.entry ? parent.entry.coverArt : "" // qmllint disable type
            size: parent ? parent.width : 140
            fetchSize: 600
            placeholderIcon: "person"
            shapeRole: CoverArtImageController.ShapeRole.artist
        }
    }
    Component {
        id: outsideArtwork
        ExternalArtworkImage {
            url: parent && parent.entry ? parent.entry.imageUrl : "" // qmllint disable type
            feature: Integrations.IntegrationFeature.deezerSimilarArtists
            // The person outline while the photo cannot load.
            fallback: CoverArtImage {
                size: width
                placeholderIcon: "person"
                shapeRole: CoverArtImageController.ShapeRole.artist
            }
            // The artist card shape: an oval, square corners, else 12.
            cornerRadius: screen.model.artistCardShape === "circle" ? width / 2
                        : screen.model.artistCardShape === "square" ? 0 : 12
        }
    }

    // The page body is one list: everything above the albums is its header,
    // the album sections are rows of tiles built as they scroll into view,
    // and the missing albums and related artists are its footer.
    Component {
        id: dataView
        ResponsiveContentGrid {
            id: flick
            objectName: "artistBody"
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            readonly property var cards: screen.model.albumCards
            readonly property real titleBand: 24 + titleProbe.implicitHeight + 8
            sections: [{ key: "artist-albums", itemCount: flick.cards.ownCount, delegate: ownTile,
                         leadingExtent: flick.titleBand, leading: ownTitle },
                       { key: "artist-featured", itemCount: flick.cards.featuredCount, delegate: featuredTile,
                         leadingExtent: flick.titleBand, leading: featuredTitle }]

            header: ColumnLayout {
                id: column
                width: flick.width
                height: implicitHeight
                spacing: 0

                // The photo header while a candidate loads; a failed photo
                // hands over to the next candidate, then to the name header.
                Loader {
                    active: screen.model.photoSource.length > 0
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: Item {
                        id: imageHeader
                        objectName: "artist-header-image:" + screen.model.photoSource
                        // Height by the window's height class, grown to the text
                        // over the photo; the photo shows its top in a narrow
                        // header and its middle in a wide one.
                        readonly property artistPhotoHeaderMetrics metrics: screen.model.photoHeaderMetrics(
                                                                Window.height, width, photoSubtitle.implicitHeight,
                                                                Theme.textScale)
                        implicitHeight: visible ? metrics.height : 0
                        ExternalArtworkImage {
                            id: photo
                            objectName: "artistHeaderPhoto"
                            anchors.fill: parent
                            url: screen.model.photoSource
                            // From its top in a narrow header to its middle in a wide one.
                            verticalBias: imageHeader.metrics.verticalAlignment
                        }
                        Connections {
                            target: photo.controller
                            function onDisplayChanged() {
                                if (photo.controller.allowed && photo.controller.showFallback && photo.url.length > 0)
                                    screen.model.photoFailedAt(photo.url)
                            }
                        }
                        ArtworkScrim {
                            objectName: "artistPhotoScrim"
                            anchors.fill: parent
                            alphas: [85, 0, 242]
                            stops: [0, 0.35, 1]
                        }
                        RowLayout {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                            anchors.leftMargin: 16
                            anchors.rightMargin: 8
                            anchors.bottomMargin: 20
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 6
                                Text {
                                    id: photoName
                                    objectName: "artistPhotoName"
                                    Layout.fillWidth: true
                                    text: screen.model.artistName
                                    textFormat: Text.PlainText
                                    font.pixelSize: Math.round(64 * Theme.textScale)
                                    font.weight: Font.Black
                                    font.letterSpacing: -1
                                    lineHeight: 1.05
                                    fontSizeMode: Text.HorizontalFit
                                    minimumPixelSize: 20
                                    maximumLineCount: 1
                                    color: "white"
                                    // Two shadows keep the name legible over a light photo.
                                    Repeater {
                                        model: [{ alpha: 0xCC, blur: 4 }, { alpha: 0xAA, blur: 24 }]
                                        TextShadow {
                                            required property var modelData
                                            required property int index
                                            objectName: "artistPhotoNameShadow" + index
                                            anchors.fill: photoName
                                            anchors.margins: -extent
                                            z: -1
                                            source: photoName
                                            offsetY: 0
                                            color: Qt.rgba(0, 0, 0, modelData.alpha / 255)
                                            blur: modelData.blur
                                        }
                                    }
                                }
                                Text {
                                    id: photoSubtitle
                                    objectName: "artistPhotoSubtitle"
                                    visible: text.length > 0
                                    text: screen.model.subtitle
                                    textFormat: Text.PlainText
                                    font: Theme.text.titleSmall
                                    color: Qt.rgba(1, 1, 1, 0.82)
                                    TextShadow {
                                        objectName: "artistPhotoSubtitleShadow"
                                        anchors.fill: parent
                                        anchors.margins: -extent
                                        z: -1
                                        source: photoSubtitle
                                        offsetY: 0
                                        color: Qt.rgba(0, 0, 0, 0xCC / 255)
                                        blur: 8
                                    }
                                }
                                RemoteSourceIndicator {
                                    objectName: "artistPhotoRemoteChip"
                                    Layout.topMargin: 2
                                    visible: screen.model.isRemote
                                    variant: RemoteSource.RemoteSourceIndicatorVariant.chip
                                }
                            }
                            StarButton {
                                objectName: "artistPhotoLike"
                                // White over the photo, whatever the theme.
                                iconSize: 26
                                likedColor: "white"
                                unlikedColor: "white"
                                unlikedOpacity: 0.8
                                starred: screen.model.liked
                                actionEnabled: screen.model.likeEnabled
                                tooltip: "Like"
                                label: "Like"
                                onActivated: screen.model.toggleLike()
                            }
                        }
                    }
                }

                // The name header: monogram, name, counts and the like.
                Rectangle {
                    objectName: "artist-name-header"
                    visible: screen.model.photoSource.length === 0
                    Layout.fillWidth: true
                    implicitHeight: nameRow.implicitHeight + 56
                    color: Theme.colors.surfaceContainer
                    RowLayout {
                        id: nameRow
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        anchors.leftMargin: 20
                        anchors.rightMargin: 12
                        anchors.topMargin: 32
                        spacing: 16
                        Rectangle {
                            objectName: "artistMonogram"
                            implicitWidth: 72
                            implicitHeight: 72
                            // The artist card shape: a circle, square corners, else 8.
                            radius: screen.model.artistCardShape === "circle" ? 36
                                  : screen.model.artistCardShape === "square" ? 0 : 8
                            color: Theme.colors.primaryContainer
                            Text {
                                anchors.centerIn: parent
                                text: screen.model.monogram
                                textFormat: Text.PlainText
                                font.pixelSize: 30
                                font.bold: true
                                color: Theme.colors.onPrimaryContainer
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            Text {
                                objectName: "artistName"
                                Layout.fillWidth: true
                                text: screen.model.artistName
                                textFormat: Text.PlainText
                                font.pixelSize: 56
                                font.weight: Font.Black
                                font.letterSpacing: -1
                                fontSizeMode: Text.HorizontalFit
                                minimumPixelSize: 20
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: Theme.colors.onSurface
                            }
                            Text {
                                objectName: "artistSubtitle"
                                visible: text.length > 0
                                text: screen.model.subtitle
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                color: Theme.colors.onSurfaceVariant
                            }
                            RemoteSourceIndicator {
                                objectName: "artistNameRemoteChip"
                                Layout.topMargin: 2
                                visible: screen.model.isRemote
                                variant: RemoteSource.RemoteSourceIndicatorVariant.chip
                            }
                        }
                        StarButton {
                            objectName: "artistLike"
                            iconSize: 26
                            starred: screen.model.liked
                            actionEnabled: screen.model.likeEnabled
                            tooltip: "Like"
                            label: "Like"
                            onActivated: screen.model.toggleLike()
                        }
                    }
                }

                TarloProgressBar {
                    objectName: "artistInfoProgress"
                    visible: screen.model.infoLoading
                    indeterminate: true
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    implicitHeight: 2
                }

                // Biography: plain text only, whatever the server sent.
                ColumnLayout {
                    objectName: "artistBiography"
                    visible: screen.model.biography.length > 0
                    Layout.maximumWidth: 752
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 32
                    Layout.bottomMargin: 16
                    spacing: 10
                    TarloSectionHeader { Layout.fillWidth: true; title: screen.model.biographyTitle }
                    Text {
                        objectName: "artistBiographyText"
                        Layout.fillWidth: true
                        text: screen.model.biography
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        lineHeight: 1.65
                        opacity: 0.85
                        font.pixelSize: 14
                        color: Theme.colors.onSurface
                    }
                }

                EntityActionBar {
                    objectName: "artistActionBar"
                    Layout.leftMargin: 16
                    Layout.topMargin: 16
                    compact: false
                    playKey: "artist-play"
                    shuffleKey: "artist-shuffle"
                    onPlay: screen.model.play(false)
                    onShuffle: screen.model.play(true)
                    EntitySecondaryAction {
                        key: "artist-more"
                        icon: "keyboard_control"
                        label: "More"
                        visible: screen.entityMenu !== null
                        onTriggered: screen.entityMenu.openFor("artist", screen.model.artistId, screen, null)
                    }
                }
                ArtistPlaybackProgressIndicator {
                    Layout.fillWidth: true
                    model: screen.model.playbackProgress
                }

                // The first resolution of the top tracks.
                Loader {
                    active: screen.model.topTracksState === ArtistDetail.ArtistTopTracksState.loading
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    // A heading bar, 12 px, then five rows.
                    sourceComponent: Column {
                        objectName: "artistTopTracksLoading"
                        spacing: 12
                        ShimmerPlaceholder {
                            objectName: "artistTopTracksLoadingHeading"
                            width: 140
                            height: 24
                            radius: 8
                        }
                        ShimmerListPage {
                            width: parent.width
                            rowCount: 5
                            adaptsToTrackRow: true
                        }
                    }
                }

                // Top tracks: five rows, ten with Show More; every match
                // while the page is filtered.
                Loader {
                    active: screen.model.topTracksState === ArtistDetail.ArtistTopTracksState.list
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    sourceComponent: ColumnLayout {
                        objectName: "artistTopTracks"
                        spacing: 0
                        Text {
                            objectName: "artistTopTracksHeading"
                            text: "Top Tracks"
                            textFormat: Text.PlainText
                            font: Theme.text.weighted(Theme.text.titleLarge, Font.Bold)
                            color: Theme.colors.onSurface
                        }
                        TarloSourceCaption {
                            objectName: "artist-top-tracks-source"
                            visible: text.length > 0
                            text: screen.model.topTracksCaption
                            tappable: screen.model.topTracksCaptionLinked
                            onTapped: screen.model.openTopTracksSource()
                        }
                        // Show More and Show Less slide the list open and shut
                        // from its top.
                        Item {
                            id: topTrackTiles
                            objectName: "artistTopTrackTiles"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            implicitHeight: topTrackRows.implicitHeight
                            clip: true
                            readonly property Animation resizeAnimation: resize
                            Behavior on implicitHeight {
                                // The first list appears at its size.
                                enabled: topTrackTiles.visible && topTrackTiles.height > 0
                                NumberAnimation {
                                    id: resize
                                    duration: 250
                                    easing.type: Easing.BezierSpline
                                    easing.bezierCurve: [0.42, 0.0, 0.58, 1.0, 1.0, 1.0]
                                }
                            }
                            Column {
                                id: topTrackRows
                                objectName: "artistTopTrackRows"
                                width: parent.width
                                Repeater {
                                    model: screen.model.topTrackRows
                                    AdaptiveTrackRow {
                                        required property artistTopTrackRow modelData
                                        required property int index
                                        objectName: "artistTopTrack-" + modelData.rank
                                        width: topTrackRows.width
                                        title: modelData.title
                                        artist: modelData.artist
                                        album: modelData.album
                                        durationSeconds: modelData.duration
                                        isRemote: modelData.isRemote
                                        enabled: !screen.model.topTracksPlaying
                                        // Announced as the one playing while its song plays or loads.
                                        isActive: tilePlayback.active
                                        Accessible.role: Accessible.ListItem
                                        Accessible.name: title
                                        Accessible.selected: tilePlayback.active
                                        Accessible.description: tilePlayback.active ? "Now Playing" : ""
                                        SongPlaybackIndicator {
                                            id: tilePlayback
                                            source: screen.indicators
                                            songId: modelData.songId
                                        }
                                        leadingWidth: 76
                                        leading: Component {
                                            Row {
                                                spacing: 8
                                                Item {
                                                    width: 28
                                                    height: 40
                                                    SongPlaybackIndicator {
                                                        id: topTrackIndicator
                                                        source: screen.indicators
                                                        songId: modelData.songId
                                                    }
                                                    SongPlaybackMarker {
                                                        objectName: "artistTopTrackMarker-" + modelData.rank
                                                        anchors.centerIn: parent
                                                        playbackState: topTrackIndicator.state
                                                        size: 18
                                                    }
                                                    // Equal-width digits: ranks line up down the column.
                                                    TabularText {
                                                        objectName: "artistTopTrackRank-" + modelData.rank
                                                        anchors.centerIn: parent
                                                        visible: topTrackIndicator.state === SongPlayback.SongPlaybackIndicatorState.inactive
                                                        text: String(modelData.rank)
                                                        font: Theme.text.titleMedium
                                                        color: Theme.colors.onSurfaceVariant
                                                        opacity: 0.6
                                                    }
                                                }
                                                CoverArtImage {
                                                    width: 40
                                                    height: 40
                                                    size: 40
                                                    coverArtId: modelData.coverArt
                                                    isRemoteSource: modelData.isRemote
                                                }
                                            }
                                        }
                                        detail: modelData.listeners.length > 0 ? listenersLine : null
                                        property Component listenersLine: Component {
                                            Text {
                                                objectName: "artistTopTrackListeners-" + modelData.rank
                                                text: modelData.listeners
                                                textFormat: Text.PlainText
                                                font: Theme.text.bodySmall
                                                maximumLineCount: 2
                                                elide: Text.ElideRight
                                                color: Theme.colors.onSurfaceVariant
                                            }
                                        }
                                        // The row actions' own width: a fixed 96 put the desktop
                                        // actions over the time.
                                        trailing: modelData.actions !== ArtistTopTrackRows.ArtistTopTrackActions.none ? topTrackActions : null
                                        property Component topTrackActions: Component {
                                            DesktopSongActions {
                                                source: screen.songStatus
                                                song: ({ id: modelData.songId, albumId: modelData.albumId })
                                                isRemote: modelData.isRemote
                                                keyPrefix: "artist-top-track"
                                                contextMenu: screen.entityMenu
                                            }
                                        }
                                        onTapped: screen.model.playTopTrack(index)
                                        onLongPressed: {
                                            if (modelData.actions === ArtistTopTrackRows.ArtistTopTrackActions.library && screen.entityMenu)
                                                screen.entityMenu.openFor("song", modelData.songId, screen, null)
                                        }
                                        onSecondaryTapDown: function(globalPosition) {
                                            if (modelData.actions === ArtistTopTrackRows.ArtistTopTrackActions.library && screen.entityMenu)
                                                screen.entityMenu.openFor("song", modelData.songId, screen, globalPosition)
                                        }
                                    }
                                }
                            }
                        }
                        TarloButton {
                            kind: "text"
                            objectName: "artistTopTracksToggle"
                            visible: screen.model.topTracksToggleLabel.length > 0
                            flat: true
                            text: screen.model.topTracksToggleLabel
                            iconName: screen.model.topTracksExpanded ? "keyboard_arrow_up" : "keyboard_arrow_down"
                            onClicked: screen.model.toggleTopTracks()
                        }
                    }
                }

                // "This Is <artist>": the ranked page of every top track.
                // Made only while shown, as are the section states and the
                // footer's sections below: most artists show few of them.
                Loader {
                    active: screen.model.thisIsVisible
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    sourceComponent: Rectangle {
                        objectName: "artist-this-is-card"
                        // 14 above and below the artwork, or the title's two
                        // lines where the text scale makes them taller.
                        implicitHeight: visible ? Math.max(64, thisIsTitle.implicitHeight) + 28 : 0
                        radius: Theme.data ? Theme.data.smRadius : 8
                        color: Qt.alpha(Theme.colors.surfaceContainer, 0.55)
                        Behavior on color { ColorAnimation { duration: 200 } }
                        RowLayout {
                            anchors.fill: parent
                            anchors.margins: 14
                            spacing: 14
                            // The cover, a slideshow of covers, the artist's
                            // outside photo, else the placeholder.
                            Item {
                                objectName: "artistThisIsArtwork"
                                readonly property var artwork: screen.model.thisIsArtwork
                                implicitWidth: 64
                                implicitHeight: 64
                                ArtistVirtualPlaylistSlideshow {
                                    objectName: "artistThisIsCover"
                                    anchors.fill: parent
                                    artwork: parent.artwork
                                    size: 64
                                }
                            }
                            Text {
                                id: thisIsTitle
                                objectName: "artistThisIsTitle"
                                Layout.fillWidth: true
                                text: screen.model.thisIsTitle
                                textFormat: Text.PlainText
                                // The small headline, heavier.
                                font.family: Theme.text.headlineSmall.family
                                font.pixelSize: Theme.text.headlineSmall.pixelSize
                                font.letterSpacing: Theme.text.headlineSmall.letterSpacing
                                font.weight: Font.ExtraBold
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                                elide: Text.ElideRight
                                color: Theme.colors.onSurface
                            }
                            ShellIcon { name: "chevron_right"; size: 28; color: Theme.colors.onSurfaceVariant }
                        }
                        // The ink: a state layer with the card's corners.
                        Rectangle {
                            objectName: "artistThisIsInk"
                            anchors.fill: parent
                            radius: parent.radius
                            color: Theme.colors.onSurface
                            opacity: thisIsArea.pressed ? 0.12
                                   : thisIsArea.containsMouse ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
                        }
                        MouseArea {
                            id: thisIsArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: screen.model.openThisIs()
                        }
                    }
                }

                Loader {
                    active: screen.model.sectionsState === ArtistDetail.ArtistSectionsState.loading
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: ShimmerListPage {
                        rowCount: 4
                    }
                }
                Loader {
                    active: screen.model.sectionsState === ArtistDetail.ArtistSectionsState.error
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: ErrorState {
                        objectName: "artistSectionsError"
                        title: "Could Not Load Artist Albums"
                        canRetry: true
                        onRetry: screen.model.retrySections()
                    }
                }
                Loader {
                    active: screen.model.sectionsState === ArtistDetail.ArtistSectionsState.empty
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    sourceComponent: EmptyState {
                        objectName: "artistNoAlbums"
                        title: "No Albums for This Artist"
                        message: "Sync your library to load artist albums."
                        icon: "album"
                    }
                }
                Loader {
                    active: screen.model.sectionsState === ArtistDetail.ArtistSectionsState.noResults
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: FilterNoResults {
                        objectName: "artistFilterNoResults"
                        query: screen.model.activeQuery
                        onShowAll: screen.model.clearFilter()
                    }
                }

            }

            footer: ColumnLayout {
                width: flick.width
                height: implicitHeight
                spacing: 0

                // Catalogue albums the library lacks.
                Loader {
                    active: screen.model.missingAlbums.length > 0
                    visible: active
                    Layout.fillWidth: true
                    sourceComponent: ColumnLayout {
                        id: missingSection
                        objectName: "artist-missing-albums"
                        spacing: 8
                        TarloSectionHeader {
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 24
                            title: "Missing Albums"
                            sourceCaption: "From Deezer"
                        }
                        ContentShelf {
                            id: missingShelf
                            objectName: "artist-missing-albums-shelf"
                            // Sized by the width the section has, before the shelf's own padding.
                            readonly property bool wide: missingSection.width >= 600
                            readonly property real cardWidth: wide ? 164 : 150
                            Layout.fillWidth: true
                            Layout.leftMargin: wide ? 24 : 12
                            Layout.rightMargin: wide ? 24 : 12
                            Layout.bottomMargin: wide ? 24 : 12
                            Layout.preferredHeight: cardWidth + missingCaptionProbe.bandHeight
                            itemCount: screen.model.missingAlbums.length
                            itemWidth: cardWidth
                            spacing: width >= 600 ? 12 : 8
                            delegate: ExternalAlbumCard {
                                property int index: -1
                                // Read again when the list changes.
                                readonly property missingAlbumCard album: screen.model.missingAlbums.length, screen.model.missingAlbumAt(index)
                                objectName: album.key
                                cardWidth: missingShelf.cardWidth
                                title: album.title
                                artistText: album.subtitle
                                artworkUrl: album.artworkUrl
                                feature: Integrations.IntegrationFeature.deezerMissingAlbums
                                onTapped: screen.model.openMissingAlbum(index)
                            }
                            AlbumCardCaptionProbe { id: missingCaptionProbe }
                        }
                    }
                }

                // Related artists: the catalogue's, else the server's.
                Loader {
                    active: screen.model.relatedArtists.length > 0
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 12
                    Layout.rightMargin: 12
                    Layout.topMargin: 24
                    Layout.bottomMargin: 8
                    sourceComponent: ColumnLayout {
                        objectName: screen.model.relatedKey.length > 0 ? screen.model.relatedKey : "artistRelatedNone"
                        spacing: 8
                        TarloSectionHeader {
                            objectName: "artistRelatedTitle"
                            Layout.fillWidth: true
                            Layout.leftMargin: 4
                            Layout.rightMargin: 4
                            title: screen.model.relatedTitle
                            sourceCaption: screen.model.relatedSubtitle
                        }
                        // One row of compact tiles, as many as fit, the row
                        // centred as a full one would be.
                        Item {
                            id: relatedRow
                            objectName: "artistRelatedRow"
                            readonly property contentGridGeometry geometry: AlbumCards.compactTileGeometry(width)
                            readonly property int columns: geometry.columns
                            readonly property real tile: geometry.tile
                            readonly property real gap: geometry.spacing
                            readonly property real inset: Math.max(0, (width - (columns * tile + (columns - 1) * gap)) / 2)
                            Layout.fillWidth: true
                            implicitHeight: tile + 6 + relatedNameProbe.implicitHeight
                            Text {
                                id: relatedNameProbe
                                visible: false
                                text: "Ag\nAg"
                                textFormat: Text.PlainText
                                font: Theme.text.bodySmall
                            }
                            Repeater {
                                model: screen.model.relatedArtists.slice(0, relatedRow.columns)
                                Item {
                                    required property relatedArtistTile modelData
                                    required property int index
                                    objectName: "relatedArtist-" + index
                                    x: relatedRow.inset + index * (relatedRow.tile + relatedRow.gap)
                                    width: relatedRow.tile
                                    height: relatedRow.height
                                    Loader {
                                        width: relatedRow.tile
                                        height: relatedRow.tile
                                        sourceComponent: modelData.isLibrary || modelData.imageUrl.length === 0
                                                         ? libraryArtwork : outsideArtwork
                                        property var entry: modelData
                                    }
                                    Text {
                                        y: relatedRow.tile + 6
                                        width: parent.width
                                        text: modelData.name
                                        textFormat: Text.PlainText
                                        horizontalAlignment: Text.AlignHCenter
                                        maximumLineCount: 2
                                        wrapMode: Text.Wrap
                                        elide: Text.ElideRight
                                        font: Theme.text.bodySmall
                                        color: Theme.colors.onSurface
                                    }
                                    // The ink: a state layer over the whole tile.
                                    Rectangle {
                                        objectName: "relatedArtistInk-" + index
                                        anchors.fill: parent
                                        radius: Theme.data ? Theme.data.mdRadius : 12
                                        color: Theme.colors.onSurface
                                        opacity: tileArea.pressed ? 0.12
                                               : tileArea.containsMouse ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
                                    }
                                    MouseArea {
                                        id: tileArea
                                        anchors.fill: parent
                                        hoverEnabled: true
                                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                                        cursorShape: Qt.PointingHandCursor
                                        // Library artists have their menu; outside ones none.
                                        readonly property bool hasMenu: modelData.isLibrary && screen.entityMenu !== null
                                        onClicked: function(mouse) {
                                            if (mouse.button === Qt.RightButton) {
                                                if (hasMenu)
                                                    screen.entityMenu.openFor("artist", modelData.artistId, screen,
                                                                              mapToGlobal(mouse.x, mouse.y))
                                            } else {
                                                screen.model.openRelatedArtist(index)
                                            }
                                        }
                                        onPressAndHold: mouse => {
                                            if (!hasMenu || mouse.button !== Qt.LeftButton)
                                                return
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus,
                                                         HapticKinds.Haptic.longPress)
                                            screen.entityMenu.openFor("artist", modelData.artistId, screen, null)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
                Item { implicitHeight: 12 }
            }
        }
    }
}
