import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarlo 1.0

// "Add to Playlist": the playlists the viewer may edit and "New Playlist".
// `finished` tells, once the dialog has closed, the chosen row, -2 for
// "New Playlist", or -1 for a dismissal.
TarloDialog {
    id: dialog
    objectName: "addToPlaylistSheet"
    property var sheetModel: null
    property int choice: -1
    signal finished(int row)

    modal: true
    padding: 0
    width: Math.min(460, parent ? parent.width : 460)
    height: Math.max(320, Math.min(560, (parent ? parent.height : 656) - 96))
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    background: Rectangle { color: Theme.colors.surface; radius: Theme.data ? Theme.data.lgRadius : 16 }

    function choose(row) {
        choice = row
        close()
    }

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Label {
                Layout.fillWidth: true
                text: "Add to Playlist"
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.colors.onSurface
            }
            TarloIconButton {
                objectName: "addToPlaylistClose"
                text: IconSet.glyph("close")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Close"
                onClicked: dialog.close()
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
        DesktopListRow {
            objectName: "addToPlaylistNew"
            Layout.fillWidth: true
            title: "New Playlist"
            leading: Component { ShellIcon { name: "add"; size: 24 } }
            tappable: true
            onTapped: dialog.choose(-2)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property int status: dialog.sheetModel ? dialog.sheetModel.status : AddToPlaylist.AddToPlaylistSheetStatus.loading
            TarloBusyIndicator {
                anchors.centerIn: parent
                visible: parent.status === AddToPlaylist.AddToPlaylistSheetStatus.loading
                running: visible
            }
            Label {
                objectName: "addToPlaylistFailed"
                anchors.centerIn: parent
                visible: parent.status === AddToPlaylist.AddToPlaylistSheetStatus.failed
                text: "Failed to load playlists"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
            }
            Label {
                objectName: "addToPlaylistEmpty"
                anchors.centerIn: parent
                visible: parent.status === AddToPlaylist.AddToPlaylistSheetStatus.empty
                text: "No Playlists Yet"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                opacity: 0.6
            }
            ListView {
                objectName: "addToPlaylistList"
                anchors.fill: parent
                clip: true
                visible: parent.status === AddToPlaylist.AddToPlaylistSheetStatus.list
                model: dialog.sheetModel
                delegate: DesktopListRow {
                    id: playlistRow
                    required property int index
                    required property string playlistId
                    required property string playlistName
                    required property string playlistSubtitle
                    required property string playlistCoverArt
                    objectName: "addToPlaylistRow-" + playlistId
                    width: ListView.view.width
                    title: playlistName
                    titleLineLimit: 1
                    subtitle: playlistSubtitle
                    tappable: true
                    leading: Component {
                        CoverArtImage {
                            width: 40
                            height: 40
                            size: 40
                            fetchSize: 600
                            coverArtId: playlistRow.playlistCoverArt
                            placeholderIcon: "queue_music"
                        }
                    }
                    onTapped: dialog.choose(index)
                }
            }
        }
    }
    onClosed: finished(choice)
}
