import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The server page's sign-out question: keep or clear the local library
// data. `chosen` comes once per opening with the choice; Cancel, Escape or
// a press outside close it without one.
TarloDialog {
    id: dialog
    objectName: "serverSignOutDialog"
    signal chosen(bool clearLocalData)

    title: "Sign Out"
    modal: true
    focus: true
    width: Math.min(480, parent ? parent.width - 32 : 480)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function choose(clearLocalData) {
        close()
        chosen(clearLocalData)
    }

    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
        color: Theme.colors.onSurface
    }
    contentItem: Label {
        objectName: "serverSignOutMessage"
        text: "How would you like to handle your local library data? Clearing local data permanently deletes "
              + "your downloads, caches, library metadata, and history, including playlists and radio stations "
              + "saved on this device."
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.colors.onSurfaceVariant
    }
    footer: Flow {
        spacing: 8
        padding: 16
        layoutDirection: Qt.RightToLeft
        TarloButton {
            objectName: "serverSignOutWipe"
            text: "Sign Out and Clear Local Data"
            destructive: true
            onClicked: dialog.choose(true)
        }
        TarloButton {
            kind: "text"
            objectName: "serverSignOutKeep"
            text: "Sign Out (Keep Local Data)"
            flat: true
            onClicked: dialog.choose(false)
        }
        TarloButton {
            kind: "text"
            objectName: "serverSignOutCancel"
            text: "Cancel"
            flat: true
            onClicked: dialog.close()
        }
    }
}
