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

        ColumnLayout {
            objectName: "playlist-detail-desktop-header"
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
            visible: screen.model && screen.model.entries.length === 0
            icon: "music_note"
            title: "No Tracks"
            message: "Add songs from the library."
        }
        ListView {
            objectName: "playlistDetailList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: screen.model ? screen.model.entries : []
            delegate: DesktopListRow {
                id: entryRow
                required property var modelData
                objectName: "playlistEntry-" + modelData.key
                width: ListView.view.width
                title: modelData.title
                subtitle: modelData.artist
                trailing: screen.model && screen.model.editable ? removeButton : null
                Component {
                    id: removeButton
                    Button {
                        objectName: "playlistEntryRemove-" + entryRow.modelData.key
                        text: "Remove from Playlist"
                        onClicked: screen.model.removeEntry(entryRow.modelData.playlistIndex)
                    }
                }
            }
        }
    }
}
