import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The library's desktop frame: "Library" and the page tabs in the toolbar,
// the sync banner and the typed filter's badge above the pages, which swipe
// page by page unless a section rail is held. The typed text shows large
// over everything while the listener types.
Item {
    id: screen
    objectName: "libraryScreen"
    property var model: null
    // What the song rows' playing marker follows.
    property var indicators: null
    // The song, album and artist menus (an EntityContextMenu).
    property var entityMenu: null
    // The liked and downloaded song rows' heart and download control.
    property var songStatus: null
    readonly property var frame: model ? model.frame : null
    readonly property var typeFilter: model ? model.typeFilter : null
    readonly property var sectionNames: frame ? frame.sections : []
    // The side rail lists the pages (not in its icons-only or collapsing
    // form): no toolbar and no tabs, the body starts 16 lower.
    readonly property bool railListsPages: ViewScope.librarySectionNavigationEnabled === true
                                           && ViewScope.librarySectionsFit === true
                                           && ShellScope.desktopNavigation !== true

    readonly property bool hasPages: frame !== null && frame.hasPages
    // Without pages, "Library" stands in a toolbar only while the navigation
    // is in its compact form; else the empty state starts 16 lower.
    readonly property bool toolbarShown: hasPages ? !railListsPages : ShellScope.desktopNavigation === true

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: screen.frame !== null

        Item {
            objectName: "libraryDesktopWorkspaceToolbar"
            Layout.fillWidth: true
            Layout.preferredHeight: visible ? 56 : 0
            visible: screen.toolbarShown
            Label {
                id: libraryTitle
                objectName: "libraryTitle"
                anchors.left: parent.left
                anchors.leftMargin: 24
                anchors.verticalCenter: parent.verticalCenter
                text: "Library"
                textFormat: Text.PlainText
                font: Theme.text.weighted(Theme.text.titleLarge, Font.Bold)
                color: Theme.colors.onSurface
            }
            TarloTabBar {
                id: tabs
                objectName: "libraryDesktopSectionTabs"
                anchors.left: libraryTitle.right
                anchors.leftMargin: 16
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                visible: screen.hasPages
                background: null
                currentIndex: screen.frame ? screen.frame.currentIndex : 0
                Repeater {
                    model: screen.frame ? screen.frame.labels : []
                    TarloTabButton {
                        required property int index
                        required property string modelData
                        objectName: "librarySectionTab_" + (screen.sectionNames[index] || "")
                        text: modelData
                        width: implicitWidth
                        onClicked: screen.frame.selectTab(index)
                        contentItem: Text {
                            text: parent.text // qmllint disable type
                            textFormat: Text.PlainText
                            font: Theme.text.titleSmall
                            color: parent.checked ? Theme.colors.primary : Theme.colors.onSurfaceVariant // qmllint disable type
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            color: "transparent"
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 2
                                color: Theme.colors.primary
                                visible: parent.parent.checked // qmllint disable type
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            visible: screen.toolbarShown
            color: Theme.colors.outlineVariant
        }
        // Without the toolbar the body starts 16 lower.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 16
            visible: !screen.toolbarShown
        }

        EmptyState {
            objectName: "libraryNoPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !screen.hasPages
            title: "No Library Pages Enabled"
            message: "Enable a page in Interface settings to browse your library."
            icon: "library_music"
            action: Component {
                TarloButton {
                    objectName: "libraryOpenInterfaceSettings"
                    tonal: true
                    text: "Open Interface Settings"
                    onClicked: screen.model.openInterfaceSettings()
                }
            }
        }

        LibrarySyncStatusBanner {
            Layout.fillWidth: true
            banner: screen.hasPages && screen.model ? screen.model.banner : null
        }

        Item {
            Layout.fillWidth: true
            visible: screen.hasPages
            Layout.preferredHeight: badge.visible ? badge.implicitHeight : 0
            TypeFilterBadge {
                id: badge
                objectName: "libraryTypeFilterBadge"
                width: parent.width
                visible: screen.typeFilter !== null && screen.typeFilter.badgeVisible
                text: screen.typeFilter ? screen.typeFilter.query : ""
                onCleared: screen.typeFilter.clearTypeFilter()
            }
        }

        SwipeView {
            id: pages
            objectName: "libraryPages"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.hasPages
            clip: true
            interactive: screen.frame !== null && screen.frame.swipeEnabled
            // A page chosen by its tab or from outside shows at once.
            Component.onCompleted: contentItem.highlightMoveDuration = 0
            // While its pages are still being made the view moves by itself
            // (to the first page added): that is no choice of the listener's.
            onCurrentIndexChanged: {
                if (screen.frame && currentIndex !== screen.frame.currentIndex && count > screen.frame.currentIndex)
                    screen.frame.selectTab(currentIndex)
            }
            onCountChanged: Qt.callLater(screen.followFrame) // qmllint disable type
            Repeater {
                model: screen.sectionNames
                Loader {
                    id: pageLoader
                    required property int index
                    required property string modelData
                    property bool shownOnce: false
                    readonly property bool current: SwipeView.isCurrentItem
                    onCurrentChanged: if (current) shownOnce = true
                    Component.onCompleted: if (current) shownOnce = true
                    // A page is built when first shown and kept while the screen lives.
                    active: shownOnce
                    sourceComponent: modelData === "albums" ? albumsPage
                                   : modelData === "artists" ? artistsPage
                                   : modelData === "liked" ? likedPage
                                   : modelData === "downloaded" ? downloadedPage
                                   : modelData === "genres" ? genresPage
                                   : modelData === "radio" ? radioPage
                                   : otherPage
                    property string sectionName: modelData
                }
            }
        }
    }

    Connections {
        target: screen.frame
        function onCurrentIndexChanged() { Qt.callLater(screen.followFrame) } // qmllint disable type
    }
    function followFrame() {
        if (frame && frame.currentIndex >= 0 && pages.currentIndex !== frame.currentIndex)
            pages.setCurrentIndex(frame.currentIndex)
    }
    Component.onCompleted: followFrame()

    Component {
        id: albumsPage
        AlbumsPage { screenModel: screen.model; entityMenu: screen.entityMenu }
    }
    Component {
        id: likedPage
        LikedPage {
            screenModel: screen.model
            indicators: screen.indicators
            entityMenu: screen.entityMenu
            songStatus: screen.songStatus
        }
    }
    Component {
        id: downloadedPage
        DownloadedPage {
            screenModel: screen.model
            indicators: screen.indicators
            entityMenu: screen.entityMenu
            songStatus: screen.songStatus
        }
    }
    Component {
        id: genresPage
        GenresPage { screenModel: screen.model }
    }
    Component {
        id: radioPage
        RadioPage { screenModel: screen.model }
    }
    Component {
        id: artistsPage
        ArtistsPage { screenModel: screen.model; entityMenu: screen.entityMenu }
    }
    // Pages whose views arrive with their own work keep their slot.
    Component {
        id: otherPage
        Item {
            id: slot
            readonly property string sectionName: parent ? parent.sectionName : "" // qmllint disable type
            objectName: "libraryPage_" + sectionName
            Loader {
                anchors.fill: parent
                active: slot.sectionName === "playlists"
                sourceComponent: PlaylistsPage {
                    id: playlistsPage
                    pageModel: PlaylistScreens.createPlaylistsPage(playlistsPage)
                    frame: screen.frame
                    typeFilter: screen.typeFilter ? screen.typeFilter.text : ""
                    onClearTypeFilter: if (screen.typeFilter) screen.typeFilter.clearTypeFilter()
                }
            }
        }
    }

    TypeFilterOverlay {
        anchors.fill: parent
        text: screen.typeFilter ? screen.typeFilter.text : ""
        active: screen.typeFilter !== null && screen.typeFilter.overlayVisible
    }
}
