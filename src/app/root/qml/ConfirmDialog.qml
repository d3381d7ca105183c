import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The one yes-or-no question of the application: only a press of the
// confirm button confirms. `answered` comes once per opening, when the
// dialog has closed: true after the confirm button, false after Cancel,
// Escape or a press outside. The buttons are found as `confirmKey` and
// `cancelKey`, the message as `confirmKey` + "Message".
TarloDialog {
    id: dialog
    property string message: ""
    property string confirmText: ""
    property string cancelLabel: "Cancel"
    property string confirmKey: "confirmButton"
    readonly property string cancelKey: confirmKey === "confirmButton" ? "cancelButton" : confirmKey + "Cancel"
    // The confirm button in the error colours.
    property bool destructive: false
    // 0: the whole message.
    property int messageLineLimit: 0
    // Set by the confirm button; a second press in the same opening is ignored.
    property bool confirming: false
    signal confirmed()
    signal answered(bool confirmed)

    modal: true
    // Escape reaches a popup only while it holds the focus.
    focus: true
    width: 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: confirming = false
    onClosed: answered(confirming)

    function confirm() {
        if (confirming)
            return
        confirming = true
        close()
        confirmed()
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        visible: text.length > 0
        padding: 20
        font.pixelSize: 20
        color: Theme.colors.onSurface
        wrapMode: Text.WordWrap
    }
    contentItem: Label {
        objectName: dialog.confirmKey + "Message"
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        maximumLineCount: dialog.messageLineLimit > 0 ? dialog.messageLineLimit : 100000
        elide: dialog.messageLineLimit > 0 ? Text.ElideRight : Text.ElideNone
        color: Theme.colors.onSurfaceVariant
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: dialog.cancelKey
            text: dialog.cancelLabel
            flat: true
            // On the confirm button's line.
            Layout.bottomMargin: 16
            // Like Escape and a press outside: the dialog is refused.
            onClicked: dialog.reject()
        }
        TarloButton {
            objectName: dialog.confirmKey
            text: dialog.confirmText
            destructive: dialog.destructive
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: dialog.confirm()
        }
    }
}
