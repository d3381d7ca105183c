import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A destructive confirmation: only a press of the confirm button confirms.
Dialog {
    id: dialog
    property string message: ""
    property string confirmText: ""
    signal confirmed()

    modal: true
    width: 420
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    background: Rectangle {
        color: Theme.colors.dialogBackground
        radius: Theme.data ? Theme.data.xlRadius : 20
    }
    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
        color: Theme.colors.onSurface
        wrapMode: Text.WordWrap
    }
    contentItem: Label {
        text: dialog.message
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: Theme.colors.onSurfaceVariant
    }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        Button { objectName: "cancelButton"; text: "Cancel"; flat: true; onClicked: dialog.close() }
        TarloButton {
            objectName: "confirmButton"
            text: dialog.confirmText
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: { dialog.close(); dialog.confirmed() }
        }
    }
}
