import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarlo 1.0

// "Edit Playlist": the name and, for a playlist kept on this device, the
// move to the server. `answered` tells, once closed, whether Save closed it
// (the view-model keeps the name and the choice).
TarloDialog {
    id: dialog
    objectName: "editPlaylistDialog"
    property var dialogModel: null
    property bool saved: false
    signal answered(bool saved)

    modal: true
    focus: true
    width: Math.min(420, parent ? parent.width : 420)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    header: Label {
        text: "Edit Playlist"
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
    }

    function submit() {
        if (dialogModel && dialogModel.submit(nameField.text)) {
            saved = true
            close()
        }
    }

    onOpened: nameField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        TarloTextField {
            id: nameField
            objectName: "editPlaylistName"
            Layout.fillWidth: true
            placeholderText: "Playlist Name"
            text: dialog.dialogModel ? dialog.dialogModel.name : ""
            onAccepted: dialog.submit()
        }
        TarloSwitchListTile {
            objectName: "editPlaylistSaveOnServer"
            Layout.fillWidth: true
            visible: dialog.dialogModel && dialog.dialogModel.showsSaveOnServer
            horizontalInset: 0
            title: "Save on Server"
            subtitle: dialog.dialogModel ? dialog.dialogModel.subtitle : ""
            value: dialog.dialogModel ? dialog.dialogModel.switchValue : false
            changeHandler: dialog.dialogModel && dialog.dialogModel.switchEnabled
                           ? function(on) { dialog.dialogModel.toggle(on) } : null
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: "editPlaylistCancel"
            text: "Cancel"
            flat: true
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        TarloButton {
            objectName: "editPlaylistSave"
            text: "Save"
            highlighted: true
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog.submit()
        }
    }
    onClosed: answered(saved)
}
