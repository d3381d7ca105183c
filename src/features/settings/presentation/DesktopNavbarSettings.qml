import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The sidebar style buttons: Default, Large and Icons. The chosen one is
// filled; a press reports the style's stored name.
RowLayout {
    id: settings
    // The stored style shown as chosen.
    property string style: ""
    // Key of each button: the prefix and the style's name.
    property string keyPrefix: "desktopNavbarStyle-"
    signal chosen(string style)
    spacing: 8

    Repeater {
        model: [{ value: "compact", label: "Default" }, { value: "comfortable", label: "Large" },
                { value: "icons", label: "Icons" }]
        delegate: TarloButton {
            kind: "tonal"
            required property var modelData
            readonly property bool picked: settings.style === modelData.value
            objectName: settings.keyPrefix + modelData.value
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            text: modelData.label
            checkable: false
            Accessible.checked: picked
            palette.button: picked ? Theme.colors.controlFill : Theme.colors.surfaceContainer
            palette.buttonText: picked ? Theme.colors.onControlFill : Theme.colors.onSurfaceVariant
            onClicked: settings.chosen(modelData.value)
        }
    }
}
