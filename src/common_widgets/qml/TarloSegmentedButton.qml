import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One segment of a segmented button row: the selected segment filled with
// the control fill and its ink, the others quiet on no fill; every segment
// edged in outlineVariant. `first` and `last` round the row's outer ends.
Button {
    id: segment
    property bool selected: checked
    property bool first: false
    property bool last: false
    readonly property color ink: !segment.enabled ? Theme.colors.onSurface
        : segment.selected ? Theme.colors.onControlFill : Theme.colors.onSurface

    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    font.weight: Font.Medium
    Accessible.checkable: true
    Accessible.checked: selected

    contentItem: Text {
        text: segment.text
        font: segment.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: segment.ink
        opacity: segment.enabled ? 1 : 0.38
    }
    // Round outer ends, square inner joins: the round shape runs past the
    // inner edge and is clipped there, where a 1 px join line stands.
    background: Item {
        id: shape
        implicitWidth: 48
        clip: true
        readonly property real radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
        readonly property real overrun: segment.first && segment.last ? 0 : radius + 1
        readonly property color edge: segment.enabled ? Theme.colors.outlineVariant : Qt.alpha(Theme.colors.onSurface, 0.12)
        Rectangle {
            x: segment.first ? 0 : -shape.overrun
            width: parent.width + (segment.first || segment.last ? shape.overrun : 2 * shape.overrun)
            height: parent.height
            radius: segment.first || segment.last ? shape.radius : 0
            color: segment.selected && segment.enabled ? Theme.colors.controlFill : "transparent"
            border.width: 1
            border.color: shape.edge
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: segment.ink
                opacity: !segment.enabled ? 0 : segment.down || segment.visualFocus ? 0.12
                       : segment.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
            }
        }
        Rectangle {
            visible: !segment.last
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: shape.edge
        }
    }
}
