import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Downloaded page: what is being downloaded, then the songs kept on
// this device with Play, Shuffle and their storage by format.
Item {
    id: page
    objectName: "libraryDownloadedPage"
    property var screenModel: null
    property var indicators: null
    property var entityMenu: null
    // The song rows' heart and download control (a SongStatusSource).
    property var songStatus: null
    readonly property var downloaded: screenModel ? screenModel.downloaded : null
    readonly property bool compact: width < 648
    property bool storageOpen: false
    readonly property var barColours: [Theme.colors.primary, Theme.colors.accent, Theme.colors.success, Theme.colors.error]

    Connections {
        target: page.screenModel ? page.screenModel.frame : null
        function onScrollPageToTop(name) { if (name === "downloaded") toTop.start() }
    }
    ListTopGlide {
        id: toTop
        target: list
    }

    ShimmerListPage {
        objectName: "libraryDownloadedLoading"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: page.downloaded !== null && page.downloaded.loading
        rowCount: 8
        leadingSize: 48
    }
    ErrorState {
        objectName: "libraryDownloadedError"
        anchors.fill: parent
        visible: page.downloaded !== null && page.downloaded.failed
        title: "Could Not Load Download Queue."
        canRetry: true
        onRetry: page.downloaded.retry()
    }

    ListView {
        id: list
        objectName: "libraryDownloadedList"
        anchors.fill: parent
        visible: page.downloaded !== null && !page.downloaded.loading && !page.downloaded.failed
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.downloaded && !page.downloaded.noMatches ? page.downloaded.rowsModel : null
        // Rows scrolled out serve the rows scrolling in; rows are made as
        // they come into view, so the first frame makes only those it shows.
        reuseItems: true
        cacheBuffer: 0
        ScrollBar.vertical: TarloScrollBar {}
        header: Column {
            width: list.width

            // What is being downloaded.
            TarloItemDelegate {
                objectName: "downloadedDownloadingSummary"
                width: parent.width
                visible: page.downloaded.downloadingShown && page.downloaded.downloadingSummarised
                text: page.downloaded.downloadingTitle
                onClicked: page.downloaded.openQueue()
                ShellIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 20
                    color: Theme.colors.onSurfaceVariant
                }
            }
            Column {
                objectName: "downloadedDownloadingSection"
                width: parent.width
                visible: page.downloaded.downloadingShown && !page.downloaded.downloadingSummarised
                TarloSectionHeader {
                    objectName: "downloadedDownloadingHeader"
                    x: 16
                    width: parent.width - 24
                    title: "Downloading"
                    hasSeeAll: true
                    compact: page.compact
                    onSeeAll: page.downloaded.openQueue()
                }
                Repeater {
                    model: page.downloaded.downloadingRows
                    DownloadQueueItemTile {
                        required property downloadingRow modelData
                        objectName: "downloadedQueueRow" + modelData.id
                        width: parent.width
                        title: modelData.title
                        artist: modelData.artist
                        coverArt: modelData.coverArt
                        songId: modelData.songId
                        downloading: modelData.downloading
                        progress: modelData.progress
                        indeterminate: !modelData.downloading
                        indicators: page.indicators
                        onCancel: page.downloaded.cancelQueueRow(modelData.id)
                    }
                }
                Label {
                    objectName: "downloadedFurtherWaiting"
                    visible: text.length > 0
                    leftPadding: 16
                    topPadding: 4
                    bottomPadding: 8
                    text: page.downloaded.furtherText
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
            }

            EmptyState {
                objectName: "downloadedEmpty"
                width: parent.width
                height: visible ? Math.max(320, page.height - 64) : 0
                visible: page.downloaded.noTracks
                title: "Download Your First Track"
                message: "Tap the download icon on any song or album. Downloaded music plays without a connection."
                icon: "download"
                action: page.downloaded.browseLabel.length > 0 ? browseAction : null
            }
            FilterNoResults {
                objectName: "downloadedNoResults"
                width: parent.width
                height: visible ? 240 : 0
                visible: page.downloaded.noMatches
                query: page.downloaded.query
                onShowAll: page.screenModel.clearTypedFilter()
            }

            RowLayout {
                visible: list.count > 0
                x: 16
                width: parent.width - 32
                height: visible ? implicitHeight + 16 : 0
                spacing: 12
                Label {
                    objectName: "downloadedSongsTitle"
                    text: "Songs"
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    color: Theme.colors.onSurface
                    Accessible.role: Accessible.Heading
                }
                EntityActionBar {
                    // Its one-line width: a flow sized by the row keeps the
                    // stacked layout it made before its buttons knew their size.
                    Layout.preferredWidth: {
                        let w = 0, n = 0
                        for (let i = 0; i < children.length; ++i) {
                            const child = children[i]
                            if (child.visible && child.implicitWidth > 0) {
                                w += child.implicitWidth
                                n += 1
                            }
                        }
                        return w + Math.max(0, n - 1) * spacing
                    }
                    compact: page.compact
                    playKey: "downloadedPlay"
                    shuffleKey: "downloadedShuffle"
                    onPlay: page.downloaded.playAll(false)
                    onShuffle: page.downloaded.playAll(true)
                }
                Item { Layout.fillWidth: true }
                TarloButton {
                    kind: "text"
                    objectName: "downloadedStorageToggle"
                    flat: true
                    visible: page.downloaded.storageLabel.length > 0
                    text: page.downloaded.storageLabel
                    // Pointing up while the panel is open.
                    iconName: page.storageOpen ? "expand_less" : "expand_more"
                    iconAtEnd: true
                    onClicked: page.storageOpen = !page.storageOpen
                }
            }
            Column {
                objectName: "downloadedStoragePanel"
                visible: page.storageOpen && list.count > 0
                x: 16
                width: parent.width - 32
                spacing: 8
                Label {
                    objectName: "downloadedStorageUsed"
                    text: page.downloaded.storageUsed
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                }
                Row {
                    id: formatBar
                    width: parent.width
                    height: 8
                    readonly property real total: page.downloaded.storageFormats.reduce((sum, f) => sum + f.weight, 0)
                    Repeater {
                        model: page.downloaded.storageFormats
                        Rectangle {
                            required property storageFormatShare modelData
                            required property int index
                            width: formatBar.total > 0 ? formatBar.width * modelData.weight / formatBar.total : 0
                            height: 8
                            radius: 4
                            color: page.barColours[index % 4]
                        }
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: page.downloaded.storageFormats
                        Row {
                            required property storageFormatShare modelData
                            required property int index
                            spacing: 6
                            Rectangle { width: 8; height: 8; radius: 4; color: page.barColours[index % 4]; anchors.verticalCenter: parent.verticalCenter }
                            Label { text: modelData.text; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
                        }
                    }
                }
                TarloButton {
                    kind: "text"
                    objectName: "downloadedStorageSettings"
                    flat: true
                    text: "Download Settings"
                    onClicked: page.downloaded.openDownloadSettings()
                }
                Rectangle { width: parent.width; height: 1; color: Theme.colors.outlineVariant }
            }
            AdaptiveTrackHeader {
                width: parent.width
                visible: list.count > 0
                paddingStart: 12
                paddingEnd: 12
            }
        }
        delegate: TrackListTile {
            id: songRow
            required property int index
            required property string songId
            required property string title
            required property string artistName
            required property string albumName
            // The file's format and size, the row's second line.
            required property string fileLine
            required property bool playable
            required property string coverArt
            required property string albumId
            required property int duration
            objectName: "downloaded-" + songId
            width: list.width
            enabled: playable
            song: ({ id: songId, title: title, artist: artistName, album: albumName, coverArt: coverArt, albumId: albumId,
                     duration: duration })
            detail: fileLineText
            indicators: page.indicators
            showArtwork: true
            // A song without its library row has nothing to act on; its empty
            // room keeps the columns in line with the other rows.
            trailing: playable ? downloadedSongActions : noActions
            onTapped: page.downloaded.playRow(index)
            onLongPressed: if (playable && page.entityMenu) page.entityMenu.openFor("song", songId, this, null)
            Component {
                id: fileLineText
                Text {
                    objectName: "downloadedRowFileLine"
                    text: songRow.fileLine
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font: songRow.secondaryFont
                    color: songRow.secondaryColor
                }
            }
            Component {
                id: noActions
                // The same room as the actions in this row's mode, unseen and inert.
                DesktopSongActions {
                    opacity: 0
                    enabled: false
                    Accessible.ignored: true
                }
            }
            Component {
                id: downloadedSongActions
                DesktopSongActions {
                    source: page.songStatus
                    song: songRow.song
                    keyPrefix: "downloaded-song"
                    contextMenu: page.entityMenu
                }
            }
        }
    }

    Component {
        id: browseAction
        TarloButton {
            objectName: "downloadedBrowseAlbums"
            text: page.downloaded.browseLabel
            onClicked: page.downloaded.browse()
        }
    }
}
