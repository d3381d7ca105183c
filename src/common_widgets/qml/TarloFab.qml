import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The floating action button: the accent fill with its ink, a stadium in
// the rounded style and an lg-radius square otherwise, lifted by a shadow.
RoundButton {
    id: control
    implicitWidth: 56
    implicitHeight: 56
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    contentItem: Text {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: Theme.colors.onAccent
        opacity: control.enabled ? 1 : 0.38
    }
    background: Rectangle {
        radius: Theme.data && !Theme.data.stadiumControls ? Theme.data.lgRadius : width / 2
        color: control.enabled ? Theme.colors.accentFill : Qt.alpha(Theme.colors.onSurface, 0.12)
        border.width: Theme.data && Theme.data.hasControlEdge ? 1 : 0
        border.color: Theme.colors.controlEdge
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onAccent
            opacity: !control.enabled ? 0 : control.down || control.visualFocus ? 0.12
                   : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        }
    }
}
