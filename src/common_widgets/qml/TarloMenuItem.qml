import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A menu entry: onSurface text (error-coloured when destructive) on the
// menu's surface, with a state layer while highlighted or pressed.
MenuItem {
    id: control
    property bool destructive: false
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    leftPadding: 12
    rightPadding: 12
    implicitHeight: 40

    contentItem: Text {
        leftPadding: control.checkable ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.destructive ? Theme.colors.error : Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }
    indicator: TarloCheckMark {
        visible: control.checkable
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        active: control.enabled
    }
    arrow: Item {}
    background: Rectangle {
        implicitWidth: 180
        color: Theme.colors.onSurface
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.highlighted || control.hovered ? 0.08 : 0
    }
}
