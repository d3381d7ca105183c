import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Genres page: the sort row over the genres as cards (list rows on a
// narrow page), under letter headings with a rail when sorted by name.
Item {
    id: page
    objectName: "libraryGenresPage"
    property var screenModel: null
    readonly property var frame: screenModel ? screenModel.frame : null
    readonly property var genres: screenModel ? screenModel.genres : null
    property bool railDragging: false
    // Cards grow with the text scale, never below 92.
    readonly property real tileHeight: Math.max(92, 92 * Theme.textScale)
    onWidthChanged: if (genres) genres.setWidth(width)
    Component.onCompleted: if (genres) genres.setWidth(width)

    Connections {
        target: page.frame
        function onScrollPageToTop(name) { if (name === "genres") toTop.start() }
    }
    ListTopGlide {
        id: toTop
        objectName: "libraryGenreListToTop"
        target: list
    }

    LibraryFilterField {
        id: searchField
        width: page.width
        hint: "Search genres"
        alignWithGrid: true
        fieldKey: "genresSearchField"
        onEdited: function(text) { if (page.genres) page.genres.searchEdited(text) }
        onCleared: if (page.genres) page.genres.clearQuery()
        Connections {
            target: page.genres
            function onSearchFieldCleared() { searchField.text = "" }
        }
    }

    LibrarySortFilterRow {
        id: sortRow
        anchors.top: searchField.bottom
        width: page.width
        sortKey: "genresSortControl"
        labels: page.genres ? page.genres.sortLabels : []
        value: page.genres ? page.genres.sort : 0
        downloadedOnly: page.frame ? page.frame.downloadedOnly : false
        alignWithGrid: true
        onSortChosen: v => page.genres.setSort(v)
        onDownloadedToggled: on => page.frame.updateDownloadedOnly(on)
    }

    Item {
        id: body
        anchors.top: sortRow.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        ShimmerListPage {
            objectName: "libraryGenresLoading"
            anchors.left: parent.left
            anchors.right: parent.right
            visible: page.genres !== null && page.genres.loading
            rowCount: 8
            leadingSize: 48
        }
        ErrorState {
            objectName: "libraryGenresError"
            anchors.fill: parent
            visible: page.genres !== null && page.genres.failed
            title: "Could Not Load Genres"
            canRetry: true
            retryLabel: "Retry"
            onRetry: page.genres.reload()
        }
        EmptyState {
            objectName: "libraryGenresEmpty"
            anchors.left: parent.left
            anchors.right: parent.right
            height: page.height / 2
            visible: page.genres !== null && page.genres.empty
            title: page.genres ? page.genres.emptyTitle : ""
            message: page.genres ? page.genres.emptyMessage : ""
            icon: page.genres ? page.genres.emptyIcon : ""
            action: page.genres && page.genres.showAllAvailable ? showAll : null
        }
        Component {
            id: showAll
            TarloButton {
                objectName: "genresClearFiltersAction"
                text: "Show All"
                iconName: "filter_alt_off"
                onClicked: page.screenModel.showAllGenres()
            }
        }

        ListView {
            id: list
            objectName: "libraryGenreList"
            anchors.fill: parent
            visible: page.genres !== null && !page.genres.empty && !page.genres.loading
            clip: true
            boundsBehavior: Flickable.DragOverBounds
            model: page.genres ? page.genres.rowsModel : null
            footer: Item { width: 1; height: 16 }
            onContentYChanged: {
                const top = indexAt(page.genres.startOffset + 2, contentY + 1)
                if (top >= 0)
                    page.genres.onTopRowChanged(top, page.railDragging)
            }
            delegate: Item {
                id: genreRow
                required property bool isHeading
                required property string letter
                required property var genres
                width: list.width
                height: isHeading ? headingText.implicitHeight + 16
                      : page.genres.grid ? page.tileHeight + page.genres.spacing : 56
                Label {
                    id: headingText
                    objectName: genreRow.isHeading ? "genreHeading_" + genreRow.letter : ""
                    visible: genreRow.isHeading
                    x: page.genres.startOffset
                    y: 12
                    text: genreRow.letter
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: Theme.colors.onSurface
                }
                Row {
                    visible: !genreRow.isHeading
                    x: page.genres.startOffset
                    spacing: page.genres.spacing
                    Repeater {
                        model: genreRow.isHeading ? [] : genreRow.genres
                        Rectangle {
                            required property genreCard modelData
                            objectName: "genre-row-" + modelData.key
                            width: page.genres.grid ? page.genres.tileWidth : list.width - 32
                            height: page.genres.grid ? page.tileHeight : 56
                            radius: page.genres.grid ? 12 : 0
                            color: page.genres.grid ? Theme.colors.surfaceContainerHigh : "transparent"
                            // The tag, the name over the counts, and in the
                            // narrow list the chevron that leads to the genre.
                            ShellIcon {
                                id: tagIcon
                                objectName: "genreTagIcon"
                                anchors.verticalCenter: parent.verticalCenter
                                x: 16
                                name: "tag"
                                size: 24
                                color: Theme.colors.onSurfaceVariant
                            }
                            ShellIcon {
                                id: chevron
                                objectName: "genreChevron"
                                visible: !page.genres.grid
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                name: "chevron_right"
                                size: 24
                                color: Theme.colors.onSurfaceVariant
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                x: tagIcon.x + tagIcon.width + 16
                                width: (chevron.visible ? chevron.x - 8 : parent.width - 16) - x
                                spacing: 4
                                Label {
                                    width: parent.width
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 15
                                    font.weight: Font.Medium
                                    maximumLineCount: 2
                                    wrapMode: Text.Wrap
                                    elide: Text.ElideRight
                                    color: Theme.colors.onSurface
                                }
                                Label {
                                    width: parent.width
                                    text: page.genres.countsText(modelData)
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Theme.colors.onSurfaceVariant
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.genres.openGenre(modelData.key)
                            }
                        }
                    }
                }
            }
        }

        SectionRail {
            objectName: "genreAlphabetRail"
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            railWidth: 36
            selectedLabelKey: "genreRailActiveLetter"
            labels: page.genres ? page.genres.letters : []
            selected: page.genres ? page.genres.activeLetter : ""
            indexAt: (dy, h, n) => page.screenModel.railIndexAt(dy, h, n)
            onSelect: label => {
                const row = page.genres.scrollToLetter(label)
                if (row >= 0)
                    list.positionViewAtIndex(row, ListView.Beginning)
            }
            onDragStarted: { page.railDragging = true; page.frame.setRailDragging(2, true) }
            onDragEnded: { page.railDragging = false; page.frame.setRailDragging(2, false) }
        }
        RailOverlay {
            objectName: "genreAlphabetOverlay"
            anchors.fill: parent
            visible: page.railDragging && page.genres.activeLetter.length > 0
            text: page.genres ? page.genres.activeLetter : ""
        }
    }

    // Pulled down past its top, the list refreshes the library.
    TarloRefreshIndicator {
        anchors.fill: body
        flickable: list
        refreshState: page.screenModel ? page.screenModel.refreshState : null
    }
}
