import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarlo 1.0

// The downloads screen: the queue, the downloaded songs and the download
// settings, with the shared filter and the folder hold banner. Everything
// it shows and decides comes from its view-model.
Rectangle {
    id: screen
    objectName: "downloadsScreen"
    property DownloadsScreenModel model: null
    // The desktop layout (the command strip with its own back button) is
    // the shell's; without an enclosing shell, a window at least 1200 wide.
    property bool desktop: ShellScope.adaptiveContext.valid
                           ? ShellScope.adaptiveContext.isDesktop
                           : Window.width >= 1200
    // Which song plays: the rows' markers.
    property PlaybackIndicatorSource indicators: null
    signal back()
    color: Theme.colors.pageBackground

    function postNotice(message, level) {
        if (typeof AppNoticeScope !== "undefined" && screen.AppNoticeScope.controller)
            screen.AppNoticeScope.show(message, level)
    }

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) { screen.postNotice(message, level) }
        function onSuccessReplacingRequested(message) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.showSuccessReplacing(message)
        }
        function onConfirmationRequested(key, title, message, confirmLabel, confirmId, destructive) {
            confirm.key = key
            confirm.confirmKey = confirmId.length > 0 ? confirmId : "confirmButton"
            confirm.destructive = destructive
            confirm.title = title
            confirm.message = message
            confirm.confirmText = confirmLabel
            confirm.open()
        }
        function onQualityPickerRequested(pickerModel) {
            qualityPicker.pickerModel = pickerModel
            qualityPicker.pickedRow = -1
            qualityPicker.open()
        }
    }
    Connections {
        target: screen.model ? screen.model.settings : null
        function onFolderChooserRequested() { folderChooser.active = true; folderChooser.item.open() } // qmllint disable type
        function onReviewRequested(review) {
            reviewPage.review = review
            reviewPage.visible = true
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "downloadsConfirm"
        property string key: ""
        // One answer per opening, whatever closed the dialog.
        onAnswered: yes => yes ? screen.model.confirm(key) : screen.model.decline(key)
    }

    // The quality of a re-download, in the shared quality sheet.
    DownloadQualityPicker {
        id: qualityPicker
        objectName: "downloadQualityPicker"
        onFinished: (row) => screen.model.qualityPicked(row)
    }

    Loader {
        id: folderChooser
        objectName: "downloadsFolderChooser"
        active: false
        sourceComponent: FolderDialog {
            title: "Choose Folder"
            onAccepted: screen.model.settings.folderChosen(selectedFolder.toString())
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Desktop: back, title, tabs and the filter on one strip.
        RowLayout {
            objectName: "downloadsDesktopCommandStrip"
            visible: screen.desktop
            Layout.fillWidth: true
            Layout.margins: 12
            spacing: 12
            TarloIconButton {
                objectName: "desktopDownloadsBackButton"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Label {
                text: "Downloads"
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
            TarloTabBar {
                id: desktopTabs
                objectName: "downloadsTabs"
                currentIndex: screen.model ? screen.model.currentTab : 0
                onCurrentIndexChanged: if (screen.model) screen.model.currentTab = currentIndex
                Repeater {
                    model: ["Queue", "Downloaded", "Settings"]
                    TarloTabButton { required property string modelData; objectName: "downloadsTab" + modelData; text: modelData; width: implicitWidth }
                }
            }
            Item { Layout.fillWidth: true }
            Item {
                Layout.preferredWidth: screen.model && screen.model.filterVisible ? 304 : 0
                Layout.preferredHeight: filterDesktop.implicitHeight
                clip: true
                Behavior on Layout.preferredWidth { NumberAnimation { duration: 160; easing.type: Easing.OutCubic } }
                ListFilterField {
                    id: filterDesktop
                    width: 304
                    dense: true
                    fieldKey: "downloadsFilterField"
                    hint: screen.model ? screen.model.filterHint : ""
                    text: screen.model ? screen.model.query : ""
                    onEdited: (text) => screen.model.query = text
                    onCleared: screen.model.clearSearch()
                }
            }
        }

        // Elsewhere: a title bar with the tabs below it.
        ColumnLayout {
            visible: !screen.desktop
            Layout.fillWidth: true
            Label {
                Layout.margins: 12
                text: "Downloads"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
            TarloTabBar {
                Layout.fillWidth: true
                currentIndex: screen.model ? screen.model.currentTab : 0
                onCurrentIndexChanged: if (screen.model) screen.model.currentTab = currentIndex
                Repeater {
                    model: ["Queue", "Downloaded", "Settings"]
                    TarloTabButton { required property string modelData; objectName: "downloadsPhoneTab" + modelData; text: modelData }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.maximumWidth: 1040
            Layout.alignment: Qt.AlignHCenter | Qt.AlignTop
            spacing: 8

            ListFilterField {
                visible: !screen.desktop && screen.model && screen.model.filterVisible
                Layout.fillWidth: true
                Layout.margins: 12
                fieldKey: "downloadsPhoneFilterField"
                hint: screen.model ? screen.model.filterHint : ""
                text: screen.model ? screen.model.query : ""
                onEdited: (text) => screen.model.query = text
                onCleared: screen.model.clearSearch()
            }

            DownloadFolderHoldBanner {
                visible: screen.model && screen.model.holdBannerVisible
                Layout.fillWidth: true
                Layout.margins: 12
                text: screen.model ? screen.model.holdBannerText : ""
                buttonsEnabled: screen.model && screen.model.holdButtonsEnabled
                onChooseFolder: screen.model.chooseFolder()
                onUseAppStorage: screen.model.useAppStorage()
            }

            // Pages fill the area by anchors: a StackLayout could leave a page
            // it had not yet laid out at its implicit size once it became current.
            Item {
                id: tabPages
                readonly property int current: screen.model ? screen.model.currentTab : 0
                Layout.fillWidth: true
                Layout.fillHeight: true

                // Queue
                ColumnLayout {
                    anchors.fill: parent
                    visible: tabPages.current === 0
                    objectName: "downloadsQueueTab"
                    spacing: 8
                    ShimmerListPage {
                        objectName: "downloadsQueueLoading"
                        visible: screen.model !== null && screen.model.queueLoading
                        Layout.fillWidth: true
                        rowCount: 8
                        leadingSize: 48
                        desktop: screen.desktop
                    }
                    ErrorState {
                        objectName: "downloadsQueueError"
                        visible: screen.model && screen.model.queueFailed
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: "Could Not Load Download Queue."
                        canRetry: true
                        onRetry: screen.model.retryQueueLoad()
                    }
                    EmptyState {
                        objectName: "downloadsQueueEmpty"
                        visible: screen.model !== null && screen.model.queueEmpty
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: "No Pending Downloads"
                        message: "Download tracks from albums or playlists for offline listening."
                        icon: "download"
                    }
                    Rectangle {
                        objectName: "downloadsPausedBanner"
                        visible: screen.model && !screen.model.queueFailed && !screen.model.queueEmpty && screen.model.paused
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        implicitHeight: pausedRow.implicitHeight + 24
                        radius: 12
                        color: Theme.colors.surfaceContainerHigh
                        RowLayout {
                            id: pausedRow
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 12
                            ShellIcon { objectName: "downloadsPausedIcon"; size: 18; name: "pause"; color: Theme.colors.onSurfaceVariant }
                            Label {
                                Layout.fillWidth: true
                                text: "Downloads are paused. Resume to continue the queue."
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.colors.onSurface
                            }
                        }
                    }
                    RowLayout {
                        visible: screen.model && screen.model.queueButtonsVisible
                        Layout.fillWidth: true
                        Layout.leftMargin: 12
                        Layout.rightMargin: 12
                        spacing: 8
                        TarloButton {
                            objectName: "downloadsPauseToggle"
                            fitLabel: true
                            Layout.fillWidth: true
                            text: screen.model ? screen.model.pauseToggleLabel : ""
                            iconName: screen.model && screen.model.paused ? "play_arrow" : "pause"
                            onClicked: screen.model.togglePaused()
                        }
                        TarloButton {
                            objectName: "downloadsRetryAll"
                            fitLabel: true
                            visible: screen.model && screen.model.retryAllVisible
                            Layout.fillWidth: true
                            text: "Retry"
                            iconName: "refresh"
                            ToolTip.visible: hovered
                            ToolTip.text: "Retry All Failed Downloads"
                            onClicked: screen.model.retryAllFailed()
                        }
                        TarloButton {
                            objectName: "downloadsClear"
                            fitLabel: true
                            Layout.fillWidth: true
                            text: "Clear"
                            iconName: "clear_all"
                            ToolTip.visible: hovered
                            ToolTip.text: "Clear Queue"
                            onClicked: screen.model.askClearQueue()
                        }
                    }
                    EmptyState {
                        objectName: "downloadsQueueNoResults"
                        visible: screen.model !== null && screen.model.queueNoResults
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: screen.model ? screen.model.noResultsTitle : ""
                        icon: "search_off"
                        action: Component {
                            TarloButton {
                                objectName: "downloadsQueueShowAll"
                                text: "Show All"
                                iconName: "clear_all"
                                onClicked: screen.model.clearSearch()
                            }
                        }
                    }
                    ListView {
                        objectName: "downloadsQueueList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        visible: screen.model !== null && !screen.model.queueFailed && !screen.model.queueEmpty
                                 && !screen.model.queueNoResults && !screen.model.queueLoading
                        model: screen.model ? screen.model.queueRows : null
                        delegate: DownloadQueueItemTile {
                            required property int index
                            required property var model
                            objectName: "downloadQueueItem" + index
                            width: ListView.view.width
                            title: model.title
                            artist: model.artist
                            showsArtistLine: model.showsArtistLine
                            isExternal: model.isExternal
                            coverArt: model.coverArt
                            downloading: model.downloading
                            progress: model.progress
                            indeterminate: model.indeterminate
                            failed: model.failed
                            failureText: model.failureText
                            failureAnnouncement: model.failureAnnouncement
                            canCopyError: model.canCopyError
                            songId: model.songId
                            coverShape: screen.model ? screen.model.coverShape : ""
                            indicators: screen.indicators
                            onRetry: screen.model.retryRow(index)
                            onCancel: screen.model.cancelRow(index)
                            onCopyError: screen.model.copyErrorDetails(index)
                        }
                    }
                }

                // Downloaded
                ColumnLayout {
                    anchors.fill: parent
                    visible: tabPages.current === 1
                    objectName: "downloadsDownloadedTab"
                    spacing: 8
                    ShimmerListPage {
                        objectName: "downloadsDownloadedLoading"
                        visible: screen.model !== null && screen.model.downloadedLoading
                        Layout.fillWidth: true
                        rowCount: 8
                        leadingSize: 48
                        adaptsToTrackRow: true
                        desktop: screen.desktop
                    }
                    ErrorState {
                        objectName: "downloadsDownloadedError"
                        visible: screen.model && screen.model.downloadedFailed
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: "Could Not Load Download Queue."
                        canRetry: true
                        onRetry: screen.model.retryDownloadedLoad()
                    }
                    EmptyState {
                        objectName: "downloadsDownloadedEmpty"
                        visible: screen.model !== null && screen.model.downloadedEmpty
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: "No Downloaded Tracks"
                        message: "Downloaded tracks will appear here."
                        icon: "download_done"
                    }
                    EmptyState {
                        objectName: "downloadsDownloadedNoResults"
                        visible: screen.model !== null && screen.model.downloadedNoResults
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        title: screen.model ? screen.model.noResultsTitle : ""
                        icon: "search_off"
                        action: Component {
                            TarloButton {
                                objectName: "downloadsDownloadedShowAll"
                                text: "Show All"
                                iconName: "clear_all"
                                onClicked: screen.model.clearSearch()
                            }
                        }
                    }
                    ListView {
                        id: downloadedList
                        objectName: "downloadsDownloadedList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        clip: true
                        visible: count > 0 && !(screen.model && screen.model.downloadedFailed)
                        model: screen.model ? screen.model.downloadedRows : null
                        header: AdaptiveTrackHeader { width: ListView.view.width; leadingWidth: 48 }
                        delegate: AdaptiveTrackRow {
                            id: row
                            required property int index
                            required property var model
                            objectName: "downloadedTrack" + index
                            width: ListView.view.width
                            desktop: screen.desktop
                            title: model.title
                            artist: model.artist
                            album: model.album
                            isRemote: model.isExternal
                            durationSeconds: model.duration ? model.duration : 0
                            isActive: rowIndicator.active
                            leadingWidth: 48
                            SongPlaybackIndicator {
                                id: rowIndicator
                                source: screen.indicators
                                songId: row.model.songId
                            }
                            leading: Component {
                                ArtworkPlaybackMarker {
                                    width: 48
                                    height: 48
                                    playbackState: rowIndicator.state
                                    CoverArtImage {
                                        anchors.fill: parent
                                        coverArtId: row.model.coverArt
                                        size: 48
                                        fetchSize: 96
                                    }
                                }
                            }
                            detail: Component {
                                Label {
                                    objectName: "downloadedTrackMetadata"
                                    text: row.model.metadataLine
                                    textFormat: Text.PlainText
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Theme.colors.onSurfaceVariant
                                    font.pixelSize: 12
                                }
                            }
                            trailing: Component {
                                TarloIconButton {
                                    objectName: "downloadedTrackRemove"
                                    text: IconSet.glyph("delete")
                                    font.family: IconSet.family
                                    ToolTip.visible: hovered
                                    ToolTip.text: "Remove Download"
                                    onClicked: screen.model.askRemoveDownload(row.index)
                                }
                            }
                            onTapped: screen.model.playDownloaded(index)
                            onLongPressed: actionsSheet.openFor(index)
                            onSecondaryTapDown: globalPosition => {
                                if (screen.ShellScope.usesPointerMenus)
                                    actionsMenu.openFor(index, globalPosition)
                            }
                        }
                    }
                    // The same actions as a menu at the pointer.
                    DesktopContextMenu {
                        id: actionsMenu
                        objectName: "downloadedTrackMenu"
                        property int row: -1
                        function openFor(index, globalPosition) {
                            row = index
                            const lines = []
                            const entries = screen.model.actionsFor(index)
                            for (let i = 0; i < entries.length; ++i) {
                                const entry = entries[i]
                                if (entry.dividerBefore)
                                    lines.push({ divider: true })
                                lines.push({ text: entry.label, value: entry.action, icon: entry.icon,
                                             destructive: entry.destructive, objectName: "downloadedMenuAction:" + entry.name })
                            }
                            show(lines, globalPosition)
                        }
                        onFinished: value => {
                            if (value !== undefined && screen.model)
                                screen.model.runAction(row, value)
                        }
                    }
                    // The song's header over its actions, as a sheet
                    // that closes before the chosen action runs.
                    AppModalSheet {
                        id: actionsSheet
                        objectName: "downloadedTrackSheet"
                        property int row: -1
                        property list<downloadedTrackActionEntry> entries
                        function openFor(index) {
                            row = index
                            entries = screen.model.actionsFor(index)
                            screen.model.openActionsHeader(index)
                            open()
                        }
                        onFinished: value => {
                            if (value !== undefined && screen.model)
                                screen.model.runAction(row, value)
                        }
                        contentItem: Column {
                            SongSheetHeader {
                                objectName: "downloadedTrackSheetHeader"
                                width: parent.width
                                readonly property downloadsActionsHeader song: screen.model ? screen.model.actionsHeader
                                                                                             : noModel
                                property downloadsActionsHeader noModel
                                title: song.title || ""
                                artist: song.artist || ""
                                album: song.album || ""
                                coverArtId: song.coverArt || ""
                                coverArtRevision: song.coverArtRevision || 0
                                isRemote: song.external === true
                            }
                            Repeater {
                                model: actionsSheet.entries
                                delegate: Column {
                                    id: sheetLine
                                    required property downloadedTrackActionEntry modelData
                                    width: parent.width
                                    readonly property color textColour: modelData.destructive ? Theme.colors.error
                                                                                              : Theme.colors.onSurface
                                    Rectangle {
                                        objectName: "downloadedSheetDivider"
                                        visible: sheetLine.modelData.dividerBefore
                                        width: parent.width
                                        height: 1
                                        color: Theme.colors.outlineVariant
                                    }
                                    TarloItemDelegate {
                                        objectName: "downloadedSheetAction:" + sheetLine.modelData.name
                                        width: parent.width
                                        contentItem: Item {
                                            implicitHeight: Math.max(sheetTexts.implicitHeight, 24)
                                            ShellIcon {
                                                id: sheetGlyph
                                                objectName: "downloadedSheetIcon:" + sheetLine.modelData.name
                                                name: sheetLine.modelData.icon
                                                size: 22
                                                color: sheetLine.textColour
                                                anchors.left: parent.left
                                                anchors.verticalCenter: parent.verticalCenter
                                            }
                                            Column {
                                                id: sheetTexts
                                                anchors.left: sheetGlyph.right
                                                anchors.leftMargin: 16
                                                anchors.right: parent.right
                                                anchors.verticalCenter: parent.verticalCenter
                                                Text {
                                                    objectName: "downloadedSheetLabel:" + sheetLine.modelData.name
                                                    width: parent.width
                                                    text: sheetLine.modelData.label
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    color: sheetLine.textColour
                                                    font.pixelSize: 15
                                                }
                                                Text {
                                                    width: parent.width
                                                    visible: text !== ""
                                                    text: sheetLine.modelData.subtitle
                                                    textFormat: Text.PlainText
                                                    elide: Text.ElideRight
                                                    color: Theme.colors.onSurfaceVariant
                                                    font.pixelSize: 12
                                                }
                                            }
                                        }
                                        onClicked: actionsSheet.closeWith(sheetLine.modelData.action)
                                    }
                                }
                            }
                        }
                    }
                }

                DownloadSettingsTab {
                    anchors.fill: parent
                    visible: tabPages.current === 2
                    model: screen.model ? screen.model.settings : null
                    onOpenList: (title, rows) => { listPage.title = title; listPage.rows = rows; listPage.visible = true }
                }
            }
        }
    }

    // The list pages of the missing section: a snapshot taken at the tap.
    Rectangle {
        id: listPage
        objectName: "downloadMissingListPage"
        property string title: ""
        property list<downloadMissingEntry> rows
        visible: false
        anchors.fill: parent
        color: Theme.colors.pageBackground
        ColumnLayout {
            anchors.fill: parent
            RowLayout {
                Layout.margins: 12
                TarloIconButton { iconName: "arrow_back"; Accessible.name: "Back"; onClicked: listPage.visible = false }
                Label { text: listPage.title; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
            }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                model: listPage.rows
                delegate: TarloItemDelegate {
                    required property downloadMissingEntry modelData
                    objectName: "downloadMissingListEntry"
                    width: ListView.view.width
                    text: modelData.title + (modelData.subtitle ? "\n" + modelData.subtitle : "")
                }
            }
        }
    }

    DownloadReconciliationScreen {
        id: reviewPage
        anchors.fill: parent
        visible: false
        onFinished: (choices) => {
            visible = false
            if (choices !== null)
                screen.model.settings.importManualMatches(choices)
            review = null
        }
    }
}
