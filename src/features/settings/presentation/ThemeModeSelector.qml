import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Light, Dark, OLED, Auto. Under 440 wide the labels drop their icons and
// shrink to 11; when one of them then does not fit its quarter, the choices
// become a radio list.
Item {
    id: selector
    objectName: "themeModeSelector"
    property int mode: SettingsEnums.ThemeMode.dark
    // function(width, inset, labelWidths) -> bool, from the view-model.
    property var usesRadioList: null
    signal chosen(int mode)

    readonly property real inset: AppearanceLayout.horizontalInset
    readonly property bool narrow: width < 440
    readonly property var choices: [
        { value: SettingsEnums.ThemeMode.light, name: "light", label: "Light", icon: "light_mode" },
        { value: SettingsEnums.ThemeMode.dark, name: "dark", label: "Dark", icon: "dark_mode" },
        { value: SettingsEnums.ThemeMode.oled, name: "oled", label: "OLED", icon: "contrast" },
        { value: SettingsEnums.ThemeMode.system, name: "system", label: "Auto", icon: "brightness_auto" }]
    readonly property var labelWidths: {
        const widths = []
        for (let i = 0; i < metrics.count; ++i) {
            const m = metrics.itemAt(i)
            widths.push(m ? m.implicitWidth : 0)
        }
        return widths
    }
    readonly property bool radioList: usesRadioList !== null && width > 0
                                      && usesRadioList(width, inset, labelWidths) // qmllint disable type

    Layout.fillWidth: true
    implicitHeight: (radioList ? radios.implicitHeight : segments.implicitHeight) + 16

    Repeater {
        id: metrics
        model: selector.choices
        // Measured with the label style, never shown.
        delegate: Text {
            required property var modelData
            visible: false
            textFormat: Text.PlainText
            text: modelData.label
            font.pixelSize: (selector.narrow ? 11 : 14) * Theme.textScale
            font.weight: Font.Medium
        }
    }

    AppearanceSegmentedChoice {
        id: segments
        objectName: selector.radioList ? "" : "themeMode"
        visible: !selector.radioList
        x: selector.inset
        y: 8
        width: Math.max(0, selector.width - 2 * selector.inset)
        choices: selector.choices
        current: selector.mode
        showIcons: !selector.narrow
        labelSize: selector.narrow ? 11 : 14
        onChosen: value => selector.chosen(value)
    }
    ColumnLayout {
        id: radios
        objectName: "themeModeRadios"
        visible: selector.radioList
        x: selector.inset
        y: 8
        width: Math.max(0, selector.width - 2 * selector.inset)
        spacing: 0
        Repeater {
            model: selector.choices
            delegate: TarloRadioButton {
                required property var modelData
                objectName: selector.radioList ? "themeMode-" + modelData.name : ""
                Layout.fillWidth: true
                spacing: 0
                text: modelData.label
                checked: selector.mode === modelData.value
                onClicked: selector.chosen(modelData.value)
            }
        }
    }
}
