import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// One text field with Cancel and a confirm button. `entryState` is the C++
// TextEntryDialogState that runs the host's check; the dialog closes when it
// accepts the text and shows its error otherwise.
TarloDialog {
    id: dialog
    property var entryState: null
    property string initialText: ""
    property string label: ""
    property string confirmLabel: "Save"
    property string cancelLabel: "Cancel"
    property string fieldKey: "textEntryField"
    property bool numeric: false
    readonly property bool busy: entryState ? entryState.submitting : false
    signal entered(string text)

    modal: true
    width: 400
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: busy ? Popup.NoAutoClose : (Popup.CloseOnEscape | Popup.CloseOnPressOutside)
    onAboutToShow: {
        if (dialog.entryState)
            dialog.entryState.reset()
        field.text = dialog.initialText
        field.forceActiveFocus()
    }
    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font: Theme.text.sized(Theme.text.titleLarge, 20)
        color: Theme.colors.onSurface
        elide: Text.ElideRight
    }

    function submit() {
        if (!dialog.busy && dialog.entryState)
            dialog.entryState.submit(field.text)
    }

    Connections {
        target: dialog.entryState
        function onAccepted(text) {
            dialog.close()
            dialog.entered(text)
        }
    }

    contentItem: ColumnLayout {
        spacing: 6
        Label {
            visible: dialog.label.length > 0
            text: dialog.label
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
        }
        TarloTextField {
            id: field
            objectName: dialog.fieldKey
            Layout.fillWidth: true
            enabled: !dialog.busy
            inputMethodHints: dialog.numeric ? Qt.ImhFormattedNumbersOnly : Qt.ImhNone
            validator: dialog.numeric ? numericValidator : null
            color: Theme.colors.onSurface
            onAccepted: dialog.submit()
        }
        Label {
            objectName: "textEntryError"
            visible: text.length > 0
            text: dialog.entryState ? dialog.entryState.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
            color: Theme.colors.error
        }
        RegularExpressionValidator {
            id: numericValidator
            regularExpression: /[-+]?[0-9]*[.]?[0-9]*/
        }
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: "textEntryCancel"
            text: dialog.cancelLabel
            flat: true
            enabled: !dialog.busy
            onClicked: dialog.close()
        }
        TarloButton {
            objectName: "textEntryConfirm"
            text: dialog.confirmLabel
            enabled: !dialog.busy
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog.submit()
        }
    }
}
