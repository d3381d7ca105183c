import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Opens the speed and pitch panel; a changed speed shows as its label.
// `model` is a PlaybackSpeedQuickButtonModel.
TarloTooltip {
    id: button
    property var model: null
    property string key: "playbackSpeedQuickButton"
    property real size: 24
    property bool tight: false
    // The visual density of the row it sits in: each step below 0 is 4 px tighter.
    property int density: 0
    signal opened()
    message: model !== null ? model.tooltip : "Speed & Pitch"

    TarloButton {
        id: control
        kind: "text"
        objectName: button.key
        width: Math.max(button.size, button.size + (button.tight ? 4 : 12) + 4 * button.density)
        height: Math.max(button.size, button.size + 12 + 4 * button.density)
        flat: true
        padding: 0
        enabled: button.model !== null && button.model.buttonEnabled
        Accessible.name: button.message
        contentItem: Item {
            Text {
                objectName: "playbackSpeedQuickLabel"
                anchors.centerIn: parent
                visible: button.model !== null && button.model.showsLabel
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                text: button.model !== null ? button.model.label : ""
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: 700
                color: button.model !== null && button.model.primary ? Theme.colors.primary : Theme.colors.onSurface
            }
            ShellIcon {
                anchors.centerIn: parent
                visible: button.model === null || !button.model.showsLabel
                name: "speed"
                size: button.size
                color: button.model !== null && button.model.primary ? Theme.colors.primary : Theme.colors.onSurface
                opacity: control.enabled ? 1 : 0.42
            }
        }
        // Only the state layer: hover and press show, no fill at rest.
        background: Rectangle {
            objectName: button.key + "StateLayer"
            radius: height / 2
            color: Theme.colors.onSurface
            opacity: !control.enabled ? 0
                   : control.down || control.visualFocus ? 0.12
                   : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        }
        onClicked: {
            panel.openAt(control)
            button.opened()
        }
    }
    PlaybackSpeedPitchQuickPanel {
        id: panel
        model: button.model
    }
}
