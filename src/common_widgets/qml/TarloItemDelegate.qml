import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A pressable list row: its text in onSurface on no fill, a state layer for
// hover, press and focus, the secondaryContainer wash while highlighted.
ItemDelegate {
    id: control
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    leftPadding: 16
    rightPadding: 16

    contentItem: Text {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        color: control.highlighted ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }
    background: Rectangle {
        implicitHeight: 44
        color: control.highlighted ? Theme.colors.secondaryContainer : "transparent"
        Rectangle {
            anchors.fill: parent
            color: Theme.colors.onSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus ? 0.08 : 0
        }
    }
}
