import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A tab: the selected one in primary with a 3 px primary indicator under its
// label, the others quiet in onSurfaceVariant on no fill.
TabButton {
    id: control
    implicitHeight: 48
    leftPadding: 16
    rightPadding: 16
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    font.weight: Font.DemiBold

    contentItem: Text {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: !control.enabled ? Theme.colors.onSurface
             : control.checked ? Theme.colors.primary : Theme.colors.onSurfaceVariant
        opacity: control.enabled ? 1 : 0.38
    }
    background: Rectangle {
        color: "transparent"
        Rectangle {
            anchors.fill: parent
            color: control.checked ? Theme.colors.primary : Theme.colors.onSurface
            opacity: !control.enabled ? 0 : control.down ? 0.12 : control.hovered || control.visualFocus ? 0.08 : 0
        }
        Rectangle {
            objectName: control.objectName.length > 0 ? control.objectName + "Indicator" : ""
            visible: control.checked
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            width: Math.max(24, control.contentItem.implicitWidth)
            height: 3
            radius: 1.5
            color: Theme.colors.primary
        }
    }
}
