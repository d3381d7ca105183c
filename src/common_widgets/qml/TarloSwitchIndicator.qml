import QtQuick
import Tarlo 1.0

// The switch's track and thumb from the colour roles: on, a primary track
// and an onPrimary thumb; off, a quiet surfaceContainerHighest track with an
// outline and a small outline thumb, so the on state is the emphasized one.
// Its host fades it while disabled.
Rectangle {
    id: track
    property bool on: false
    property bool down: false
    property bool hovered: false
    property bool focused: false
    property bool active: true

    implicitWidth: 52
    implicitHeight: 32
    radius: height / 2
    color: on ? Theme.colors.primary : Theme.colors.surfaceContainerHighest
    border.width: on ? 0 : 2
    border.color: Theme.colors.outline

    Rectangle {
        id: thumb
        readonly property real size: track.down ? 28 : track.on ? 24 : 16
        width: size
        height: size
        radius: size / 2
        x: track.on ? track.width - width - (track.height - height) / 2 : (track.height - height) / 2
        y: (track.height - height) / 2
        // White controls: a white thumb unless disabled.
        color: Theme.data.whiteControls && track.active ? "white"
             : track.on ? Theme.colors.onPrimary : Theme.colors.outline
        Behavior on x { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120 } }
        Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120 } }
        Behavior on height { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120 } }
        // The state layer around the thumb.
        Rectangle {
            anchors.centerIn: parent
            width: 40
            height: 40
            radius: 20
            color: track.on ? Theme.colors.primary : Theme.colors.onSurface
            opacity: !track.active ? 0 : track.down || track.focused ? 0.12 : track.hovered ? 0.08 : 0
        }
    }
}
