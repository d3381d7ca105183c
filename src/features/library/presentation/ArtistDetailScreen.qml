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
    signal back()

    readonly property string viewState: model ? model.viewState : "skeleton"
    readonly property bool hasContent: model ? model.hasContent : false
    focus: true

    // Letters typed anywhere filter the albums.
    Keys.onPressed: function(event) {
        if (!screen.model || !screen.hasContent || event.modifiers & (Qt.ControlModifier | Qt.AltModifier))
            return
        if (event.key === Qt.Key_Escape && screen.model.typeFilterText.length > 0) {
            screen.model.clearFilter()
            event.accepted = true
        } else if (event.key === Qt.Key_Backspace && screen.model.typeFilterText.length > 0) {
            screen.model.setTypeFilterText(screen.model.typeFilterText.slice(0, -1))
            event.accepted = true
        } else if (event.text.length === 1 && event.text >= " ") {
            screen.model.setTypeFilterText(screen.model.typeFilterText + event.text)
            event.accepted = true
        }
    }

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
            ToolButton {
                objectName: "artistBack"
                visible: !screen.hasContent
                text: "\u2190"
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
                objectName: "artistRefresh"
                idleKey: "artist-refresh-idle"
                runningKey: "artist-refresh-loading"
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
            anchors.leftMargin: screen.viewState === "data" ? 8 : 20
            anchors.rightMargin: screen.viewState === "data" ? 8 : 20
            anchors.topMargin: screen.viewState === "data" ? 12 : 20
            anchors.bottomMargin: 20
            sourceComponent: screen.viewState === "data" ? dataView
                           : screen.viewState === "failed" ? failedView
                           : screen.viewState === "loading" ? loadingView
                           : skeletonView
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
            text: screen.model && screen.model.typeFilterText.length > 0 ? screen.model.typeFilterText : ""
            onCleared: screen.model.clearFilter()
        }
    }

    Component {
        id: skeletonView
        Column {
            objectName: "artistLoadingSkeleton"
            spacing: 12
            Accessible.name: "Loading Artist Details"
            DetailOutlineBlock { blockHeight: 200; blockWidth: parent.width }
            Row {
                spacing: 10
                DetailOutlineBlock { blockHeight: 40; blockWidth: 88 }
                DetailOutlineBlock { blockHeight: 40; blockWidth: 104 }
                DetailOutlineBlock { blockHeight: 40; blockWidth: 88 }
            }
            DetailOutlineBlock { blockHeight: 24; blockWidth: 92 }
            Repeater {
                model: 4
                Row {
                    spacing: 12
                    DetailOutlineBlock { blockHeight: 88; blockWidth: 88 }
                    Column {
                        spacing: 8
                        DetailOutlineBlock { blockHeight: 16; blockWidth: 240 }
                        DetailOutlineBlock { blockHeight: 12; blockWidth: 128 }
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

    Component {
        id: albumGrid
        Flow {
            id: grid
            property var albums: []
            spacing: 12
            Repeater {
                model: grid.albums
                AlbumCard {
                    required property var modelData
                    objectName: "artistAlbum-" + modelData.id
                    width: 164
                    albumId: modelData.id
                    title: modelData.name
                    artistName: modelData.artistName
                    coverArtId: modelData.coverArt
                    heroTag: modelData.heroTag
                    onTapped: screen.model.openAlbum(modelData.id, modelData.heroTag)
                }
            }
        }
    }

    Component {
        id: dataView
        Flickable {
            id: flick
            objectName: "artistBody"
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 12
            boundsBehavior: Flickable.DragOverBounds

            ColumnLayout {
                id: column
                width: flick.width
                spacing: 0

                // The name header: monogram, name, counts and the like.
                Rectangle {
                    objectName: "artist-name-header"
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
                            radius: 36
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
                        }
                        StarButton {
                            objectName: "artistLike"
                            starred: screen.model.liked
                            actionEnabled: screen.model.likeEnabled
                            tooltip: "Like"
                            label: "Like"
                            onActivated: screen.model.toggleLike()
                        }
                    }
                }

                ProgressBar {
                    objectName: "artistInfoProgress"
                    visible: screen.model.infoLoading
                    indeterminate: true
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 4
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
                    Layout.leftMargin: 16
                    Layout.topMargin: 16
                    compact: false
                    playKey: "artist-play"
                    shuffleKey: "artist-shuffle"
                    onPlay: screen.model.play(false)
                    onShuffle: screen.model.play(true)
                }

                ShimmerListPage {
                    visible: screen.model.sectionsState === "loading"
                    Layout.fillWidth: true
                    rowCount: 4
                }
                ErrorState {
                    objectName: "artistSectionsError"
                    visible: screen.model.sectionsState === "error"
                    Layout.fillWidth: true
                    title: "Could Not Load Artist Albums"
                    canRetry: true
                    onRetry: screen.model.retrySections()
                }
                EmptyState {
                    objectName: "artistNoAlbums"
                    visible: screen.model.sectionsState === "empty"
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    title: "No Albums for This Artist"
                    message: "Sync your library to load artist albums."
                    icon: "\u25CE"
                }
                FilterNoResults {
                    objectName: "artistFilterNoResults"
                    visible: screen.model.sectionsState === "noResults"
                    Layout.fillWidth: true
                    query: screen.model.activeQuery
                    onShowAll: screen.model.clearFilter()
                }

                TarloSectionHeader {
                    objectName: "artistAlbumsHeader"
                    visible: screen.model.ownAlbums.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    Layout.bottomMargin: 8
                    title: "Albums"
                }
                Loader {
                    objectName: "artistAlbums"
                    active: screen.model.ownAlbums.length > 0
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    sourceComponent: albumGrid
                    onLoaded: item.albums = Qt.binding(function() { return screen.model.ownAlbums })
                }
                TarloSectionHeader {
                    objectName: "artistFeaturedHeader"
                    visible: screen.model.featuredAlbums.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 24
                    Layout.bottomMargin: 8
                    title: "Featured In"
                }
                Loader {
                    objectName: "artistFeatured"
                    active: screen.model.featuredAlbums.length > 0
                    visible: active
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    sourceComponent: albumGrid
                    onLoaded: item.albums = Qt.binding(function() { return screen.model.featuredAlbums })
                }
            }
        }
    }
}
