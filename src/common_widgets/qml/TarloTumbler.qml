import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A spinning picker column: the current entry in primary, the others in
// the variant ink, fading toward the edges.
Tumbler {
    id: control
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 20
    delegate: Text {
        required property var modelData
        required property int index
        text: modelData
        font: control.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: control.currentIndex === index ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        opacity: 1.0 - Math.abs(Tumbler.displacement) / (control.visibleItemCount / 2)
    }
}
