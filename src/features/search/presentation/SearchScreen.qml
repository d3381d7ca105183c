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
                visible: screen.model && screen.model.sections.length > 0
                ProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: screen.model && screen.model.remoteLoading
                }
                ListView {
                    objectName: "searchResultList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftMargin: 16
                    rightMargin: 16
                    topMargin: 6
                    bottomMargin: 20
                    clip: true
                    model: screen.model ? screen.model.sections : []
                    delegate: Column {
                        id: section
                        required property var modelData
                        objectName: "searchSection-" + modelData.name
                        width: ListView.view.width - 32
                        TarloSectionHeader {
                            objectName: "searchSection-" + section.modelData.name + "Header"
                            width: parent.width
                            title: section.modelData.title
                            hasSeeAll: section.modelData.action.length > 0
                            seeAllLabel: section.modelData.action
                            onSeeAll: screen.model.chooseFilter(section.modelData.kind)
                        }
                        Repeater {
                            model: section.modelData.rows
                            delegate: DesktopListRow {
                                required property var modelData
                                objectName: "search-" + section.modelData.name + "-" + modelData.key
                                width: section.width
                                title: modelData.title
                                subtitle: modelData.subtitle
                            }
                        }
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
}
