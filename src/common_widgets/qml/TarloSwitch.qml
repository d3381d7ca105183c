import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The application's switch. It shows `value` and never flips itself: a
// press plays the toggle haptic and asks `changeHandler` for the new value;
// the host's answer comes back through `value`. Without a handler it is
// disabled. (A self-toggling switch would break the binding of its checked
// state and then show what the host refused.)
Switch {
    id: control
    property bool value: false
    // function(newValue); null: the switch is disabled.
    property var changeHandler: null
    // The platform-adaptive form; the desktop draws the same switch.
    property bool adaptive: false
    // Whether pressing plays the toggle haptic.
    property bool haptics: true

    checkable: false
    checked: value
    enabled: changeHandler !== null
    // Drawn faded while it cannot be pressed.
    opacity: enabled ? 1 : 0.38
    padding: 4
    indicator: TarloSwitchIndicator {
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        on: control.checked
        down: control.down
        hovered: control.hovered
        focused: control.visualFocus
        active: control.enabled
    }
    onClicked: {
        if (control.changeHandler === null)
            return
        const next = !control.value
        if (control.haptics)
            Haptics.play(SettingsEnums.HapticCategory.switchesAndSteppers, next ? HapticKinds.Haptic.toggleOn : HapticKinds.Haptic.toggleOff)
        control.changeHandler(next)
    }
}
