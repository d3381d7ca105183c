import QtQuick
import Tarlo 1.0

// The equalizer's on/off switch: off while it loads, usable once loaded and
// nothing is pending. `model` is an EqQuickControlsModel.
TarloSwitch {
    id: control
    property var model: null
    objectName: "eq-quick-enable"
    Accessible.name: "Enable Equalizer"
    value: model !== null && model.configEnabled
    changeHandler: model !== null && model.switchEnabled ? function(next) { control.model.setEnabled(next) } : null
}
