import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A list row with its title and a themed switch at the end; the row flips
// the switch as the toolkit's switch row does.
SwitchDelegate {
    id: control
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 15
    leftPadding: 16
    rightPadding: 16
    implicitHeight: Math.max(56, implicitContentHeight + topPadding + bottomPadding)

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
    indicator: TarloSwitchIndicator {
        x: control.width - width - control.rightPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        on: control.checked
        down: control.down
        hovered: control.hovered
        focused: control.visualFocus
        active: control.enabled
        opacity: control.enabled ? 1 : 0.38
    }
    background: Rectangle {
        color: Theme.colors.onSurface
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus ? 0.06 : 0
    }
}
