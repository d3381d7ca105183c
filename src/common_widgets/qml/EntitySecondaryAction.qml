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
        kind: "text"
        objectName: action.key
        flat: true
        height: action.compact ? 48 : 40
        width: action.compact ? 48 : implicitWidth
        leftPadding: action.compact ? 0 : 16
        rightPadding: action.compact ? 0 : 16
        Accessible.name: action.label
        contentItem: Item {
            implicitWidth: actionRow.implicitWidth
            implicitHeight: actionRow.implicitHeight
            Row {
                id: actionRow
                anchors.centerIn: parent
                spacing: 8
                ShellIcon { name: action.icon; size: 18; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    visible: !action.compact
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.label
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                }
            }
        }
        background: Rectangle {
            radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
            color: button.hovered ? Qt.alpha(Theme.colors.onSurface, 0.08) : "transparent"
            border.width: 1
            border.color: Theme.colors.outline
        }
        onClicked: action.triggered()
    }
}
