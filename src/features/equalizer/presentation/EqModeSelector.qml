import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The editing-mode selector: segments when each mode gets its room, else
// the "Editing Mode" dropdown. Only a different mode reaches `model.setMode`.
Item {
    id: selector
    objectName: model ? "eq-mode-selector" : ""
    property EqualizerScreenModel model: null
    readonly property list<eqModeOption> modes: model ? model.modes : []
    readonly property bool segmented: model !== null && model.modeSegmented(width, modes.length, Theme.textScale)
    readonly property var enumNames: ["simple", "tenBand", "advanced", "importedFixed"]
    implicitHeight: segmented ? segments.implicitHeight : dropdown.implicitHeight
    implicitWidth: 0

    Row {
        id: segments
        visible: selector.segmented
        spacing: 0
        Repeater {
            model: selector.segmented ? selector.modes : []
            TarloSegmentedButton {
                required property eqModeOption modelData
                required property int index
                objectName: "eq-mode-" + modelData.mode
                first: index === 0
                last: index === selector.modes.length - 1
                width: selector.width / Math.max(1, selector.modes.length)
                text: modelData.shortLabel
                checkable: true
                checked: modelData.selected
                ToolTip.visible: hovered
                ToolTip.text: modelData.longLabel
                onClicked: {
                    checked = Qt.binding(function() { return modelData.selected })
                    if (!modelData.selected)
                        selector.model.setMode(modelData.mode)
                }
            }
        }
    }
    TarloComboBox {
        id: dropdown
        objectName: selector.model ? "eq-mode-dropdown" : ""
        visible: !selector.segmented
        width: selector.width
        Accessible.name: "Editing Mode"
        displayText: "Editing Mode: " + currentText
        model: selector.segmented ? [] : selector.modes
        textRole: "longLabel"
        currentIndex: {
            for (let i = 0; i < selector.modes.length; ++i)
                if (selector.modes[i].selected)
                    return i
            return -1
        }
        delegate: TarloItemDelegate {
            required property eqModeOption modelData
            required property int index
            objectName: "eq-mode-" + selector.enumNames[modelData.mode]
            width: dropdown.width
            text: modelData.longLabel
            highlighted: dropdown.highlightedIndex === index
        }
        onActivated: function(index) {
            const mode = selector.modes[index]
            if (mode && !mode.selected)
                selector.model.setMode(mode.mode)
        }
    }
}
