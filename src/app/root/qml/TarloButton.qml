import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The application's button over the Basic style: filled (accent fill with
// its ink) or tonal (control fill), both edged where the theme gives filled
// controls an edge (white controls on light themes); a tonal toggle that is
// not selected has no fill, the variant ink and an outline. Disabled
// buttons keep the control set's own disabled look.
Button {
    id: control
    property bool tonal: false
    // Filled in the error colours: the confirm button of a destructive question.
    property bool destructive: false
    // Undefined: not a toggle.
    property var selected: undefined
    readonly property bool toggle: selected !== undefined
    readonly property bool off: toggle && !selected

    implicitHeight: 40
    leftPadding: 20
    rightPadding: 20
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.weight: Font.Medium

    contentItem: Text {
        text: control.text
        font: control.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        opacity: control.enabled ? 1 : 0.38
        color: !control.enabled ? Theme.colors.onSurface
             : control.off ? Theme.colors.onSurfaceVariant
             : control.destructive ? Theme.colors.onError
             : control.tonal ? Theme.colors.onControlFill : Theme.colors.onAccent
    }

    background: Rectangle {
        radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
        color: !control.enabled ? Qt.rgba(0, 0, 0, 0.12)
             : control.off ? "transparent"
             : control.destructive ? Theme.colors.error
             : control.tonal ? Theme.colors.controlFill : Theme.colors.accentFill
        readonly property bool edged: Theme.data ? Theme.data.hasControlEdge : false
        border.width: !control.enabled || control.destructive ? 0 : control.off || edged ? 1 : 0
        border.color: control.off ? Theme.colors.outlineVariant : Theme.colors.controlEdge
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.colors.onSurface
            opacity: control.down ? 0.12 : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
        }
    }
}
