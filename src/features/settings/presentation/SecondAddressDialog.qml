import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The second address of the signed-in server over its form model: the
// role, the address with its check, and Save, Cancel or Remove. While it
// saves, neither Escape nor a press outside closes it.
// `addressDone` comes once, with true after a save or a removal.
TarloDialog {
    id: dialog
    objectName: "secondAddressDialog"
    property SecondAddressFormModel form: null
    readonly property bool saving: form !== null && form.saving
    signal addressDone(bool changed)

    title: "Second address"
    modal: true
    focus: true
    width: Math.min(520, parent ? parent.width - 32 : 520)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: saving ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    property bool changedAddress: false
    onOpened: addressField.forceActiveFocus()
    onClosed: addressDone(changedAddress)

    Connections {
        target: dialog.form
        function onCloseRequested(changed) {
            dialog.changedAddress = changed
            dialog.close()
        }
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
        color: Theme.colors.onSurface
    }
    contentItem: ColumnLayout {
        spacing: 10
        Label {
            text: "Tarlo uses your home address when it can and switches by itself."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
        SecondAddressRoleChooser {
            Layout.fillWidth: true
            chooser: dialog.form ? dialog.form.roleChooser : null
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                text: "Second address URL"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            TarloTextField {
                id: addressField
                objectName: "secondAddressField"
                Layout.fillWidth: true
                enabled: !dialog.saving
                text: dialog.form ? dialog.form.address : ""
                placeholderText: dialog.form ? dialog.form.hint : ""
                Accessible.name: "Second address URL"
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                color: Theme.colors.onSurface
                placeholderTextColor: Theme.colors.onSurfaceVariant
                selectByMouse: true
                onTextEdited: dialog.form.address = text
                onAccepted: dialog.form.save()
            }
            Label {
                objectName: "secondAddressError"
                visible: text.length > 0
                text: dialog.form ? dialog.form.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.colors.error
                Layout.fillWidth: true
            }
        }
        RowLayout {
            objectName: "secondAddressInsecureWarning"
            visible: dialog.form !== null && dialog.form.plainHttp
            spacing: 6
            Layout.fillWidth: true
            ShellIcon { size: 18; name: "warning"; color: Theme.colors.error }
            Label {
                text: "HTTP does not encrypt traffic. Use HTTPS when possible."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.colors.error
                Layout.fillWidth: true
            }
        }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Label {
                objectName: "secondAddressOtherCaption"
                text: dialog.form ? dialog.form.otherCaption : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            Label {
                objectName: "secondAddressOther"
                text: dialog.form ? dialog.form.otherAddress : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: Theme.colors.onSurface
                Layout.fillWidth: true
            }
            Label {
                text: "To change this address, sign out and sign in again."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
                Layout.fillWidth: true
            }
        }
    }
    footer: RowLayout {
        spacing: 8
        TarloButton {
            kind: "text"
            objectName: "secondAddressRemove"
            visible: dialog.form !== null && dialog.form.canRemove
            enabled: !dialog.saving
            text: "Remove"
            flat: true
            Accessible.name: "Remove second address"
            Layout.leftMargin: 16
            // In the error colour.
            destructive: true
            onClicked: dialog.form.remove()
        }
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: "secondAddressCancel"
            text: "Cancel"
            flat: true
            enabled: !dialog.saving
            onClicked: dialog.form.cancel()
        }
        TarloButton {
            objectName: "secondAddressSave"
            text: "Save"
            enabled: !dialog.saving
            Layout.rightMargin: 16
            Layout.bottomMargin: 12
            onClicked: dialog.form.save()
        }
    }
}
