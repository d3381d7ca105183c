import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tarlo 1.0

// "Create Playlist": the name and where it lives. `answered` tells, once the
// dialog has closed, whether it closed with a name (the view-model keeps it).
TarloDialog {
    id: dialog
    objectName: "createPlaylistDialog"
    property var dialogModel: null
    property bool created: false
    signal answered(bool created)

    modal: true
    focus: true
    width: Math.min(420, parent ? parent.width : 420)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 3 : 0
    header: Label {
        text: "Create Playlist"
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
    }

    function submit() {
        if (dialogModel && dialogModel.submit(nameField.text)) {
            created = true
            close()
        }
    }

    onOpened: nameField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 12
        TarloTextField {
            id: nameField
            objectName: "createPlaylistName"
            Layout.fillWidth: true
            placeholderText: "Playlist Name"
            onAccepted: dialog.submit()
        }
        TarloSwitchListTile {
            objectName: "createPlaylistSaveToServer"
            Layout.fillWidth: true
            horizontalInset: 0
            title: "Save to Server"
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
            objectName: "createPlaylistCancel"
            text: "Cancel"
            flat: true
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        TarloButton {
            objectName: "createPlaylistSubmit"
            text: "New Playlist"
            highlighted: true
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog.submit()
        }
    }
    onClosed: answered(created)
}
