import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The dialog that adds or edits a station: name, stream and home page
// addresses, and "Save on Server" for administrators. Field errors land
// under their field; other failures keep the dialog open with a line.
TarloDialog {
    id: dialog
    property var editor: null
    signal dismissed()

    modal: true
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    width: 420
    title: editor ? editor.title : ""
    visible: editor !== null
    closePolicy: editor && editor.saving ? Popup.NoAutoClose : Popup.CloseOnEscape
    onRejected: dismissed()
    // Whatever opened the dialog (the floating "+" keeps the focus it took on press), typing goes to Name.
    onOpened: nameField.forceActiveFocus()

    contentItem: ColumnLayout {
        spacing: 8
        TarloTextField {
            id: nameField
            objectName: "radioEditorName"
            Layout.fillWidth: true
            placeholderText: "Name"
            text: dialog.editor ? dialog.editor.name : ""
            enabled: dialog.editor && !dialog.editor.saving
            focus: true
            onTextEdited: dialog.editor.name = text
        }
        Label {
            objectName: "radioEditorNameError"
            visible: text.length > 0
            text: dialog.editor ? dialog.editor.nameError : ""
            textFormat: Text.PlainText
            color: Theme.colors.error
            font.pixelSize: 12
        }
        TarloTextField {
            objectName: "radioEditorStreamUrl"
            Layout.fillWidth: true
            placeholderText: "Stream URL"
            inputMethodHints: Qt.ImhUrlCharactersOnly
            text: dialog.editor ? dialog.editor.streamUrl : ""
            enabled: dialog.editor && !dialog.editor.saving
            onTextEdited: dialog.editor.streamUrl = text
        }
        Label {
            objectName: "radioEditorStreamUrlError"
            visible: text.length > 0
            text: dialog.editor ? dialog.editor.streamUrlError : ""
            textFormat: Text.PlainText
            color: Theme.colors.error
            font.pixelSize: 12
        }
        TarloTextField {
            objectName: "radioEditorHomepage"
            Layout.fillWidth: true
            placeholderText: "Homepage (Optional)"
            inputMethodHints: Qt.ImhUrlCharactersOnly
            text: dialog.editor ? dialog.editor.homepage : ""
            enabled: dialog.editor && !dialog.editor.saving
            onTextEdited: dialog.editor.homepage = text
            onAccepted: if (!dialog.editor.saving) dialog.editor.requestSave()
        }
        Label {
            objectName: "radioEditorHomepageError"
            visible: text.length > 0
            text: dialog.editor ? dialog.editor.homepageError : ""
            textFormat: Text.PlainText
            color: Theme.colors.error
            font.pixelSize: 12
        }
        TarloSwitchListTile {
            objectName: "radioEditorSaveToServer"
            Layout.fillWidth: true
            visible: dialog.editor !== null && dialog.editor.serverSaveAvailable
            title: "Save on Server"
            subtitle: "Visible to every user on this server. Off keeps the station on this device only."
            value: dialog.editor ? dialog.editor.saveOnServer : false
            changeHandler: dialog.editor && !dialog.editor.saving ? (on => dialog.editor.saveOnServer = on) : null
        }
        RowLayout {
            visible: dialog.editor !== null && dialog.editor.saveFailed
            Layout.topMargin: 8
            spacing: 12
            ShellIcon {
                objectName: "radioEditorSaveFailedIcon"
                name: "error"
                size: 20
                color: Theme.colors.error
            }
            Label {
                objectName: "radioEditorSaveFailed"
                text: "Could not save this station. Try again."
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
            }
        }
    }

    footer: TarloDialogButtonBox {
        TarloButton {
            kind: "text"
            objectName: "radioEditorCancel"
            text: "Cancel"
            enabled: dialog.editor && !dialog.editor.saving
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole // qmllint disable type
        }
        TarloButton {
            objectName: "radioEditorSave"
            text: "Save"
            enabled: dialog.editor && !dialog.editor.saving
            onClicked: dialog.editor.requestSave()
        }
    }
}
