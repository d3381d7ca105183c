import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A dialog's row of standard buttons, drawn as text buttons at its end.
DialogButtonBox {
    id: box
    padding: 16
    spacing: 8
    alignment: Qt.AlignRight
    delegate: TarloButton {
        kind: "text"
    }
    background: Item {}
}
