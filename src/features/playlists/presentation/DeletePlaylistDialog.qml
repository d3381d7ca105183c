import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarlo 1.0

// "Delete Playlist?" with what the deletion does; `answered(true)` once it
// closed through the delete button.
TarloDialog {
    id: dialog
    objectName: "deletePlaylistDialog"
    property string message: ""
    property bool confirmed: false
    signal answered(bool confirmed)

    modal: true
    focus: true
    width: Math.min(420, parent ? parent.width : 420)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    header: Label {
        text: "Delete Playlist?"
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
    }
    contentItem: Label {
        objectName: "deletePlaylistMessage"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: "deletePlaylistCancel"
            text: "Cancel"
            flat: true
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        TarloButton {
            id: confirm
            objectName: "deletePlaylistConfirm"
            text: "Delete Playlist?"
            destructive: true
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: {
                dialog.confirmed = true
                dialog.close()
            }
        }
    }
    onClosed: answered(confirmed)
}
