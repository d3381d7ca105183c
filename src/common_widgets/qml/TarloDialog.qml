import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0

// The application's dialog: centred on its parent unless placed, on the
// dialog surface with the theme's dialog corners (28 in the rounded style,
// else xl), a dimmed backdrop, the title in onSurface and themed standard
// buttons.
Dialog {
    id: dialog
    modal: true
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    padding: 24
    topPadding: 16
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    palette.text: Theme.colors.onSurface
    palette.windowText: Theme.colors.onSurface

    background: Rectangle {
        color: Theme.colors.dialogBackground
        radius: Theme.data ? (Theme.data.roundedCorners ? 28 : Theme.data.xlRadius) : 28
    }
    header: Text {
        text: dialog.title
        textFormat: Text.PlainText
        visible: text.length > 0
        padding: 24
        bottomPadding: 0
        font.family: dialog.font.family
        font.pixelSize: 22
        color: Theme.colors.onSurface
        wrapMode: Text.WordWrap
    }
    footer: TarloDialogButtonBox {
        visible: count > 0
    }

    T.Overlay.modal: Rectangle {
        color: Qt.alpha(Theme.colors.scrim, 0.4)
    }
}
