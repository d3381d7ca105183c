import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The radio button: the radio mark before its onSurface label.
RadioButton {
    id: control
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    spacing: 12

    indicator: TarloRadioMark {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        down: control.down
        hovered: control.hovered
        focused: control.visualFocus
        active: control.enabled
    }
    contentItem: Text {
        leftPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }
}
