import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The equalizer button of the player surfaces: opens the equalizer quick
// panel, or closes the equalizer page while it is open. Not shown without
// equalizer support (an inert, invisible placeholder with `keepSpace`).
// `model` is an EqualizerQuickButtonModel; `shellState` makes the panel's controls.
TarloTooltip {
    id: button
    property var model: null
    property var shellState: null
    property string key: "equalizerQuickButton"
    property real size: 24
    property bool tight: false
    // The visual density of the row it sits in: each step below 0 is 4 px tighter.
    property int density: 0
    visible: model !== null && (model.shown || model.placeholder)
    message: model !== null ? model.tooltip : "Equalizer"

    TarloButton {
        id: control
        kind: "text"
        objectName: button.model !== null && button.model.placeholder ? "equalizerQuickPlaceholder" : button.key
        width: Math.max(button.size, button.size + (button.tight ? 4 : 12) + 4 * button.density)
        height: Math.max(button.size, button.size + 12 + 4 * button.density)
        flat: true
        padding: 0
        opacity: button.model !== null && button.model.placeholder ? 0 : 1
        enabled: button.model !== null && button.model.shown && button.model.buttonEnabled
        checkable: false
        checked: button.model !== null && button.model.screenOpen
        Accessible.name: button.message
        background: Rectangle {
            radius: height / 2
            color: control.checked ? Theme.colors.secondaryContainer : "transparent"
        }
        contentItem: ShellIcon {
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            name: button.model !== null && button.model.placeholder ? "" : "equalizer"
            size: button.size
            color: button.model !== null && button.model.primary ? Theme.colors.primary : Theme.colors.onSurface
            opacity: control.enabled ? 1 : 0.42
        }
        onClicked: {
            if (button.model === null || button.model.press())
                return
            if (panel.model === null && button.shellState !== null)
                panel.model = button.shellState.createEqQuickControls(panel)
            panel.openAt(control)
        }
    }
    EqualizerQuickPanel {
        id: panel
    }
}
