import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A minus or plus button beside a ruler, driven by its RulerStepButton: a
// click steps once; a press held past the platform's long-press time
// repeats until released. The sign follows the objectName's "plus" end.
TarloIconButton {
    id: stepButton
    property var stepper: null
    // Keeps its place without showing (a linked section).
    property bool hidden: false
    property bool pressAndHoldActive: false
    text: IconSet.glyph(objectName.endsWith("plus") ? "add" : "remove")
    font.family: IconSet.family
    opacity: hidden ? 0 : 1
    enabled: !hidden && !!stepper && stepper.enabled
    ToolTip.visible: hovered && !hidden && !!stepper
    ToolTip.text: stepper ? stepper.tooltip : ""
    Accessible.name: stepper ? stepper.tooltip : ""
    autoRepeat: false
    onClicked: if (!pressAndHoldActive) stepper.press()
    onPressAndHold: { pressAndHoldActive = true; stepper.longPressStart() }
    onReleased: if (pressAndHoldActive) { pressAndHoldActive = false; stepper.longPressEnd() }
    onCanceled: if (pressAndHoldActive) { pressAndHoldActive = false; stepper.longPressEnd() }
}
