import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A list row with its title and the radio mark at the end.
RadioDelegate {
    id: control
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    leftPadding: 16
    rightPadding: 16

    contentItem: Text {
        rightPadding: control.indicator.width + control.spacing
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        color: Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }
    indicator: TarloRadioMark {
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        down: control.down
        hovered: control.hovered
        focused: control.visualFocus
        active: control.enabled
    }
    background: Rectangle {
        color: Theme.colors.onSurface
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus ? 0.06 : 0
    }
}
