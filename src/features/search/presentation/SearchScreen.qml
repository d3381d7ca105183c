import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The search page (desktop form): the field in a header bar, then the
// recent searches while there is no query, else the chips and the result
// sections. Texts, lengths and actions come from the view-model.
DesktopFrame {
    id: screen
    objectName: "searchScreen"
    property SearchScreenViewModel model: null

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 20
            Label {
                objectName: "desktopSearchWorkspaceTitle"
                text: "Search"
                textFormat: Text.PlainText
                font.bold: true
                font.weight: 700
                font.pixelSize: 22
                color: Theme.colors.onSurface
            }
            TextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.maximumWidth: 620
                placeholderText: "Search artists, albums, songs..."
                onTextEdited: if (screen.model) screen.model.setQuery(text)
                onAccepted: if (screen.model) screen.model.submit(text)
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.colors.outlineVariant
        }

        Flow {
            objectName: "searchFilterChips"
            visible: screen.model && screen.model.hasQuery
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            Repeater {
                model: screen.model ? screen.model.chips : []
                delegate: Button {
                    required property var modelData
                    objectName: "searchChip-" + modelData.label
                    text: modelData.label
                    checkable: true
                    checked: modelData.selected
                    onClicked: screen.model.chooseFilter(modelData.kind)
                }
            }
        }

        Rectangle {
            objectName: "searchOfflineBanner"
            Layout.fillWidth: true
            visible: screen.model && screen.model.hasQuery && screen.model.offline
            implicitHeight: visible ? bannerText.implicitHeight + 16 : 0
            color: Theme.colors.secondaryContainer
            Text {
                id: bannerText
                objectName: "searchOfflineBannerText"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 12
                text: "\u2601  Searching local library (offline)"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.onSecondaryContainer
            }
        }

        // Recent searches.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model && !screen.model.hasQuery && screen.model.recentLoaded

            EmptyState {
                objectName: "searchRecentEmpty"
                anchors.centerIn: parent
                visible: screen.model && screen.model.recentSearches.length === 0
                icon: "search"
                title: "Search artists, albums, songs..."
            }
            ListView {
                objectName: "searchRecentList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                visible: screen.model && screen.model.recentSearches.length > 0
                model: screen.model ? screen.model.recentSearches : []
                header: TarloSectionHeader {
                    objectName: "searchRecentHeader"
                    width: ListView.view.width
                    title: "Recent Searches"
                    hasSeeAll: true
                    seeAllLabel: "Clear"
                    onSeeAll: screen.model.clearRecentSearches()
                }
                delegate: DesktopListRow {
                    required property string modelData
                    required property int index
                    objectName: "searchRecent-" + index
                    width: ListView.view.width
                    title: modelData
                    tappable: true
                    onTapped: {
                        field.text = modelData
                        field.cursorPosition = modelData.length
                        screen.model.setQuery(modelData)
                    }
                }
            }
        }

        // Results.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model && screen.model.hasQuery

            ShimmerListPage {
                anchors.fill: parent
                visible: screen.model && screen.model.resultsLoading
                rowCount: 8
                leadingSize: 48
            }
            ErrorState {
                objectName: "searchError"
                anchors.centerIn: parent
                visible: screen.model && screen.model.showsError
                title: "Could Not Load Search Results"
                canRetry: true
                onRetry: screen.model.retry()
            }
            EmptyState {
                objectName: "searchNoResults"
                anchors.centerIn: parent
                visible: screen.model && screen.model.showsNoResults
                icon: "search_off"
                title: screen.model ? screen.model.noResultsTitle : ""
                message: "Try a different search term."
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: screen.model && screen.model.showsResults
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: screen.model && screen.model.remoteLoading
                }
                ListView {
                    id: results
                    objectName: "searchResultList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftMargin: 16
                    rightMargin: 16
                    topMargin: 6
                    bottomMargin: 20
                    clip: true
                    model: screen.model ? screen.model.lines : null
                    delegate: Loader {
                        id: line
                        required property string lineKey
                        required property string kind
                        required property string section
                        required property int sectionKind
                        required property string itemId
                        required property string lineTitle
                        required property string lineSubtitle
                        required property string coverArt
                        required property bool external
                        required property bool current
                        required property string action
                        required property var cards
                        width: ListView.view.width - 32
                        sourceComponent: kind === "header" ? headerLine : kind === "top" ? topLine : rowLine
                    }
                }
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: screen.model && screen.model.remoteLoading
                }
            }
        }
    }

    Component {
        id: headerLine
        TarloSectionHeader {
            readonly property var line: parent
            objectName: "searchSection-" + line.section + "Header"
            title: line.lineTitle
            hasSeeAll: line.action.length > 0
            seeAllLabel: line.action
            onSeeAll: screen.model.chooseFilter(line.sectionKind)
        }
    }
    Component {
        id: rowLine
        DesktopListRow {
            id: row
            readonly property var line: parent
            objectName: line.kind === "genre" ? "searchGenre-" + line.itemId
                      : line.kind === "playlist" ? "searchPlaylist-" + line.itemId
                      : line.kind === "radio" ? "searchRadioStation-" + line.itemId
                      : "search-" + line.section + "-" + line.itemId
            title: line.lineTitle
            subtitle: line.lineSubtitle
            tappable: true
            leading: Component {
                Item {
                    readonly property bool iconOnly: row.line.kind === "genre" || row.line.kind === "radio"
                    width: row.line.kind === "album" || row.line.kind === "song" ? 48 : 40
                    height: width
                    CoverArtImage {
                        anchors.fill: parent
                        visible: !parent.iconOnly
                        size: parent.width
                        fetchSize: 80
                        coverArtId: row.line.coverArt
                        isRemoteSource: row.line.external
                        shapeRole: row.line.kind === "artist" ? "artist" : ""
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: parent.iconOnly
                        text: row.line.kind === "genre" ? "\u{1F3F7}" : "\u{1F4FB}"
                        textFormat: Text.PlainText
                        font.pixelSize: 20
                        color: row.line.current ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                }
            }
            onTapped: screen.model.activate(line.lineKey)
            onSecondaryTapped: function(position) {
                if (line.kind !== "song")
                    return
                songMenu.key = line.lineKey
                songMenu.show(screen.model.songMenuEntries(line.lineKey), mapToGlobal(position.x, position.y))
            }
        }
    }
    Component {
        id: topLine
        Column {
            readonly property var line: parent
            objectName: "searchTopResults"
            spacing: 8
            TarloSectionHeader {
                width: parent.width
                title: "Top Results"
            }
            Row {
                spacing: 12
                readonly property real share: (parent.width - 24) / 4
                Repeater {
                    model: 3
                    Item {
                        required property int index
                        readonly property var card: index < parent.parent.line.cards.length ? parent.parent.line.cards[index] : null
                        width: index === 0 ? parent.share * 2 : parent.share
                        height: 120
                        Rectangle {
                            objectName: "search-top-result-" + index
                            anchors.fill: parent
                            visible: parent.card !== null
                            radius: Theme.data ? Theme.data.lgRadius : 16
                            color: Theme.colors.surfaceContainerHigh
                            Accessible.name: parent.card ? parent.card.accessibilityLabel : ""
                            Column {
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 4
                                Text {
                                    objectName: "search-top-result-" + index + "-title"
                                    width: parent.width
                                    text: parent.parent.parent.card ? parent.parent.parent.card.title : ""
                                    textFormat: Text.PlainText
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 16
                                    font.weight: Font.DemiBold
                                    color: Theme.colors.onSurface
                                }
                                Text {
                                    objectName: "search-top-result-" + index + "-subtitle"
                                    width: parent.width
                                    text: parent.parent.parent.card ? parent.parent.parent.card.subtitle : ""
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.colors.onSurfaceVariant
                                }
                            }
                            TapHandler {
                                onTapped: if (parent.parent.card) screen.model.activate(parent.parent.card.key)
                            }
                        }
                    }
                }
            }
        }
    }

    DesktopContextMenu {
        id: songMenu
        objectName: "searchSongMenu"
        property string key: ""
        onFinished: value => { if (value !== undefined) screen.model.chooseSongMenuEntry(key, value) }
    }
}
