import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The playlist page (desktop form): the header with the name and the owner
// line, a filter field, then the entries keyed by occurrence. Which view
// shows and every text come from the view-model.
DesktopFrame {
    id: screen
    objectName: "playlistDetailScreen"
    property PlaylistDetailViewModel model: null
    signal backToLibrary()

    ShimmerListPage {
        anchors.fill: parent
        visible: screen.model && screen.model.view === "loading"
        rowCount: 8
        leadingSize: 48
    }
    ErrorState {
        objectName: "playlistDetailError"
        anchors.centerIn: parent
        visible: screen.model && screen.model.view === "failed"
        title: "Failed to load playlist"
        canRetry: true
        onRetry: screen.model.retry()
    }
    EmptyState {
        objectName: "playlistDetailNotFound"
        anchors.centerIn: parent
        visible: screen.model && screen.model.view === "notFound"
        icon: "queue_music"
        title: "Playlist Not Found"
        message: "It may have been deleted."
        action: Component {
            Button {
                objectName: "playlist-detail-back-to-library"
                text: "Back to Library"
                onClicked: screen.backToLibrary()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        visible: screen.model && screen.model.view === "list"

        RowLayout {
            objectName: "playlist-detail-desktop-header"
            Layout.fillWidth: true
            spacing: 20
            Item {
                readonly property real side: screen.width >= 960 ? 220 : 200
                Layout.preferredWidth: side
                Layout.preferredHeight: side
                PlaylistCoverMosaic {
                    objectName: "playlistDetailMosaic"
                    visible: screen.model && screen.model.showsMosaic
                    covers: screen.model ? screen.model.mosaic : []
                    size: parent.side
                }
                CoverArtImage {
                    objectName: "playlistDetailCover"
                    anchors.fill: parent
                    visible: screen.model && !screen.model.showsMosaic
                    size: parent.side
                    fetchSize: 600
                    coverArtId: screen.model ? screen.model.coverArt : ""
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "playlistDetailName"
                    text: screen.model ? screen.model.name : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.colors.onSurface
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "playlistDetailOwnerLine"
                    text: screen.model ? screen.model.ownerLine : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "playlistDetailDownloadedChip"
                    visible: screen.model && screen.model.downloadedOnly
                    text: "\u2713 Downloaded"
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
                EntityActionBar {
                    objectName: "playlistDetailActions"
                    playKey: "playlistDetailPlay"
                    shuffleKey: "playlistDetailShuffle"
                    enabled: screen.model && screen.model.canPlay
                    onPlay: screen.model.play()
                    onShuffle: screen.model.shuffle()
                }
            }
        }
        ListFilterField {
            id: filter
            objectName: "playlistDetailFilter"
            Layout.fillWidth: true
            visible: screen.model && !screen.model.playlistEmpty
            onEdited: function(text) { screen.model.setFilter(text) }
            onCleared: screen.model.setFilter("")
        }
        EmptyState {
            objectName: "playlistDetailNoTracks"
            Layout.alignment: Qt.AlignHCenter
            visible: screen.model && !screen.model.canPlay
            icon: "music_note"
            title: screen.model ? screen.model.emptyTitle : ""
            message: screen.model ? screen.model.emptyMessage : ""
        }
        ListView {
            id: entryList
            objectName: "playlistDetailList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model ? screen.model.entries : null
            delegate: DesktopListRow {
                id: entryRow
                required property string entryKey
                required property int playlistIndex
                required property string entryTitle
                required property string entryArtist
                required property int index
                objectName: "playlistEntry-" + entryKey
                width: ListView.view.width
                title: entryTitle
                subtitle: entryArtist
                tappable: true
                z: handle.active ? 2 : 1
                onTapped: screen.model.playFromEntry(index)
                onSecondaryTapped: function(position) {
                    songMenu.row = index
                    songMenu.show(screen.model.songMenuEntries(index), mapToGlobal(position.x, position.y))
                }
                trailing: screen.model && screen.model.editable ? removeButton : null
                Component {
                    id: removeButton
                    Button {
                        objectName: "playlistEntryRemove-" + entryRow.entryKey
                        text: "Remove from Playlist"
                        onClicked: screen.model.removeEntry(entryRow.playlistIndex)
                    }
                }
                // Drag only from the handle; the drop place is where the
                // row's centre ends up.
                Text {
                    id: handleGlyph
                    objectName: "playlistEntryDragHandle-" + entryRow.entryKey
                    visible: screen.model && screen.model.reorderable
                    anchors.right: parent.right
                    anchors.rightMargin: 200
                    anchors.verticalCenter: parent.verticalCenter
                    text: "\u2261"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: Theme.colors.onSurfaceVariant
                    MouseArea {
                        id: handle
                        property real pressY: 0
                        property real shift: 0
                        readonly property bool active: pressed
                        anchors.fill: parent
                        anchors.margins: -8
                        preventStealing: true
                        cursorShape: Qt.SizeVerCursor
                        onPressed: mouse => { pressY = mapToItem(entryList.contentItem, mouse.x, mouse.y).y; shift = 0 }
                        onPositionChanged: mouse => { shift = mapToItem(entryList.contentItem, mouse.x, mouse.y).y - pressY }
                        onReleased: {
                            const centre = entryRow.y + entryRow.height / 2 + shift
                            let to = entryList.indexAt(10, centre)
                            if (to < 0)
                                to = shift < 0 ? 0 : entryList.count - 1
                            shift = 0
                            screen.model.moveEntry(entryRow.index, to)
                        }
                    }
                    transform: Translate { y: handle.shift }
                }
            }
        }
    }

    DesktopContextMenu {
        id: songMenu
        objectName: "playlistSongMenu"
        property int row: -1
        onFinished: value => { if (value !== undefined) screen.model.chooseSongMenuEntry(row, value) }
    }
}
