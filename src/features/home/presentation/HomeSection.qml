import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// One home section: the header (title, caption, See All while it has data)
// and under it the loading placeholder, the error with its retry, the empty
// state or the content, as the section's row says.
Item {
    id: section
    property var screenModel: null
    // The shelves' measures before there is a model.
    property homeShelfMeasures noMeasures
    property string sectionId: ""
    property string title: ""
    property string subtitle: ""
    property int body: HomeSections.HomeSectionBody.loading
    property string emptyTitle: ""
    property string emptyMessage: ""
    property int layout: HomeSections.HomeSectionTemplate.carousel
    property int content: HomeSections.HomeSectionContent.serverAlbumCarousel
    property bool seeAll: false
    property bool canRetry: false
    property bool onBackdrop: false
    property var items: []
    property PlaybackIndicatorSource indicators: null
    property SongStatusSource songStatus: null
    property Item entityMenu: null
    property Item menuCaller: section
    property bool compact: false
    property bool homeActive: true
    readonly property real spaceAbove: compact ? 12 : 16
    readonly property real headerGap: compact ? 8 : 10
    // The home list's side padding.
    // The caption band album cards carry below their square (flat artwork
    // captions only).
    readonly property real captionBand: Theme.data && Theme.data.flatArtworkText ? captionProbe.bandHeight : 0
    AlbumCardCaptionProbe { id: captionProbe }
    readonly property real washBleed: 8

    objectName: sectionId === "new_releases" ? "home-new-releases" : "homeSection_" + sectionId
    implicitHeight: column.implicitHeight + spaceAbove

    // The showcase's backdrop: the centred cover's colours under the section.
    ShowcaseColourWash {
        id: wash
        objectName: "home-showcase-wash"
        // Past the section's edges by the list's side padding and 1 more,
        // so neither edge of the wash shows.
        x: -(section.washBleed + 1)
        y: section.spaceAbove
        width: section.width + 2 * (section.washBleed + 1)
        height: column.height
        visible: section.onBackdrop
        active: section.homeActive
        readonly property var slide: section.content === HomeSections.HomeSectionContent.showcasePager && section.screenModel
                                     ? section.items[section.screenModel.showcaseIndex] : undefined
        readonly property string cover: slide && slide.coverArt ? slide.coverArt : ""
        readonly property int revision: slide && slide.coverArtRevision ? slide.coverArtRevision : 0
        function show() {
            if (visible)
                HomeScreens.showShowcaseCover(wash, cover, revision, Theme.colors.pageBackground)
        }
        // A new colour style or motion setting restyles the wash.
        readonly property var styleSource: Theme.data
        readonly property bool reduceMotion: Theme.reduceMotion
        onStyleSourceChanged: show()
        onReduceMotionChanged: show()
        onCoverChanged: show()
        onRevisionChanged: show()
        onVisibleChanged: show()
        Component.onCompleted: show()
    }

    ColumnLayout {
        id: column
        x: 16
        y: section.spaceAbove
        width: section.width - 32
        spacing: section.headerGap

        TarloSectionHeader {
            objectName: "homeSectionHeader_" + section.sectionId
            Layout.fillWidth: true
            title: section.title
            sourceCaption: section.subtitle
            hasSeeAll: section.seeAll
            seeAllLabel: "See All"
            compact: section.layout === HomeSections.HomeSectionTemplate.compactList
            titleLineLimit: 2
            onSeeAll: section.screenModel.seeAll(section.sectionId)
        }

        Loader {
            id: bodyLoader
            objectName: "homeSectionBody_" + section.sectionId
            Layout.fillWidth: true
            Layout.preferredHeight: item ? item.implicitHeight : 0 // qmllint disable type
            sourceComponent: section.body === HomeSections.HomeSectionBody.loading ? (section.content === HomeSections.HomeSectionContent.showcasePager ? heroShimmer
                                                           : section.layout === HomeSections.HomeSectionTemplate.compactList ? listShimmer
                                                           : carouselShimmer)
                           : section.body === HomeSections.HomeSectionBody.error ? errorBody
                           : section.body === HomeSections.HomeSectionBody.empty ? emptyBody
                           : section.content === HomeSections.HomeSectionContent.showcasePager ? pagerBody
                           : section.content === HomeSections.HomeSectionContent.songList ? songBody
                           : section.content === HomeSections.HomeSectionContent.newReleasesShelf ? releasesBody
                           : albumBody
        }
    }

    Component {
        id: carouselShimmer
        Row {
            objectName: "homeSectionLoading_" + section.sectionId
            spacing: section.compact ? 10 : 12
            Repeater {
                model: 4
                ShimmerPlaceholder {
                    width: section.compact ? 138 : 150
                    height: width
                    radius: 8
                }
            }
        }
    }
    Component {
        id: listShimmer
        Item {
            implicitHeight: listBars.implicitHeight
            Column {
                id: listBars
                objectName: "homeSectionLoading_" + section.sectionId
                x: 12
                width: parent.width - 24
                spacing: 8
                Repeater {
                    model: 4
                    ShimmerPlaceholder {
                        width: listBars.width
                        height: section.compact ? 52 : 60
                        radius: Theme.data ? Theme.data.mdRadius : 12
                    }
                }
            }
        }
    }
    Component {
        id: heroShimmer
        Item {
            implicitHeight: heroBars.implicitHeight
            Column {
                id: heroBars
                objectName: "homeSectionLoading_" + section.sectionId
                x: 14
                width: parent.width - 28
                spacing: 10
                ShimmerPlaceholder {
                    width: heroBars.width
                    height: bodyLoader.width < 640 ? (section.compact ? 240 : 260)
                          : Math.max(section.compact ? 260 : 300,
                                     Math.min(section.compact ? 330 : 360,
                                              bodyLoader.width * (section.compact ? 0.28 : 0.32)))
                    radius: 8
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    Repeater {
                        model: 3
                        ShimmerPlaceholder { width: index === 1 ? 16 : 6; height: 6; radius: 3 }
                    }
                }
            }
        }
    }
    Component {
        id: errorBody
        ErrorState {
            objectName: "homeSectionError_" + section.sectionId
            implicitHeight: 200
            title: "Could Not Load Section"
            canRetry: section.canRetry
            onRetry: section.screenModel.retry(section.sectionId)
        }
    }
    Component {
        id: emptyBody
        EmptyState {
            objectName: "homeSectionEmpty_" + section.sectionId
            implicitHeight: 180
            title: section.emptyTitle
            message: section.emptyMessage
            icon: "library_music"
        }
    }
    Component {
        id: pagerBody
        HomeShowcasePager {
            screenModel: section.screenModel
            compact: section.compact
            items: section.items
            indicators: section.indicators
            songStatus: section.songStatus
            entityMenu: section.entityMenu
            menuCaller: section.menuCaller
        }
    }
    Component {
        id: albumBody
        Item {
            id: shelf
            objectName: "homeSectionContent_" + section.sectionId
            // The shelf's measures for its width (wide from 600 px).
            readonly property homeShelfMeasures geometry: section.screenModel
                                                          ? section.screenModel.shelfGeometry(width, section.compact)
                                                          : section.noMeasures
            readonly property real itemWidth: geometry.itemWidth
            implicitHeight: itemWidth + section.captionBand
            ContentShelf {
                objectName: "homeShelf_" + section.sectionId
                anchors.fill: parent
                itemCount: section.screenModel ? section.screenModel.shelfCardCount(
                                                     section.sectionId, section.items.length, width, shelf.itemWidth)
                                               : section.items.length
                itemWidth: shelf.itemWidth
                spacing: shelf.geometry.spacing
                delegate: AlbumCard {
                    readonly property homeAlbumItem album: index < section.items.length ? section.items[index] : noAlbum
                    property homeAlbumItem noAlbum
                    objectName: "homeAlbum_" + section.sectionId + "_" + album.id
                    width: parent ? parent.width : 150
                    albumId: album.id
                    title: album.name
                    artistName: album.artistName
                    coverArtId: album.coverArt
                    coverArtRevision: album.coverArtRevision
                    isExternal: album.isExternal
                    heroTag: album.heroTag
                    size: "compact"
                    onTapped: section.screenModel.openAlbum(section.sectionId, index)
                    longPressEnabled: !!section.entityMenu
                    onLongPressed: if (section.entityMenu) section.entityMenu.openFor("album", albumId, section.menuCaller, null)
                    // The card gives a scene point; the menu is anchored globally.
                    onSecondaryTapped: function(position) {
                        if (section.entityMenu)
                            section.entityMenu.openFor("album", albumId, section.menuCaller,
                                                       section.mapToGlobal(section.mapFromItem(null, position.x, position.y)))
                    }
                }
            }
        }
    }
    Component {
        id: releasesBody
        Item {
            id: releases
            objectName: "homeSectionContent_" + section.sectionId
            // The same measures as the album shelves: wide cards from 600 px.
            readonly property homeShelfMeasures geometry: section.screenModel
                                                          ? section.screenModel.shelfGeometry(width, section.compact)
                                                          : section.noMeasures
            readonly property real itemWidth: geometry.itemWidth
            implicitHeight: itemWidth + section.captionBand
            ContentShelf {
                objectName: "homeShelf_" + section.sectionId
                anchors.fill: parent
                itemCount: section.items.length
                itemWidth: releases.itemWidth
                spacing: releases.geometry.spacing
                delegate: ExternalAlbumCard {
                    property int index: -1
                    readonly property homeNewReleaseItem release: index >= 0 && index < section.items.length
                                                                   ? section.items[index] : noRelease
                    property homeNewReleaseItem noRelease
                    objectName: "home-new-release-" + release.catalogId
                    cardWidth: releases.itemWidth
                    title: release.name
                    artistText: release.artistName
                    artworkUrl: release.artworkUrl
                    feature: Integrations.IntegrationFeature.deezerNewReleases
                    onTapped: section.screenModel.openAlbum(section.sectionId, index)
                }
            }
        }
    }
    Component {
        id: songBody
        Column {
            objectName: "homeSongListSingleColumn"
            Repeater {
                model: section.items
                TrackListTile {
                    required property songRow modelData
                    required property int index
                    objectName: "homeSong_" + section.sectionId + "_" + modelData.id
                    width: bodyLoader.width
                    song: modelData
                    indicators: section.indicators
                    showArtwork: true
                    trailing: homeSongActions
                    Component {
                        id: homeSongActions
                        DesktopSongActions {
                            source: section.songStatus
                            song: ({ id: modelData.id, albumId: modelData.albumId })
                            isRemote: modelData.isExternal
                            keyPrefix: "home-song"
                            contextMenu: section.entityMenu
                        }
                    }
                    onTapped: section.screenModel.playSong(section.sectionId, index)
                    onLongPressed: if (section.entityMenu) section.entityMenu.openFor("song", modelData.id, section.menuCaller, null)
                    onSecondaryTapDown: function(globalPosition) {
                        if (section.entityMenu)
                            section.entityMenu.openFor("song", modelData.id, section.menuCaller, globalPosition)
                    }
                }
            }
        }
    }
}
