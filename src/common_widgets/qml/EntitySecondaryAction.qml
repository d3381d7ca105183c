import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A further action beside Play and Shuffle: an outlined button with icon and
// label, or, compact, the icon alone with the label as its tooltip.
TarloTooltip {
    id: action
    property string icon: ""
    property string label: ""
    property bool compact: false
    property string key: ""
    signal triggered()

    message: compact ? label : ""
    excludeFromSemantics: true

    TarloButton {
        id: button
        kind: "outlined"
        objectName: action.key
        height: action.compact ? 48 : 40
        width: action.compact ? 48 : implicitWidth
        leftPadding: action.compact ? 0 : 16
        rightPadding: action.compact ? 0 : 20
        text: action.label
        iconName: action.icon
        display: action.compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
        Accessible.name: action.label
        onClicked: action.triggered()
    }
}
