import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Fine-Tune Colors": the summary under the title, the rows, and Reset with
// the Looks hint. The panel's model is made when it opens and goes when it
// closes, which ends an uncommitted preview.
QuickPanel {
    id: quick
    // function(looksHint) giving a ColorTuningPanelModel for this opening.
    property var makeModel: null
    property bool looksHint: true
    property ColorTuningPanelModel model: null
    panelKey: "colorTuningPanel"
    title: "Fine-Tune Colors"
    preferredWidth: 440
    maxHeight: 680

    onAboutToShow: if (makeModel) model = makeModel(quick.looksHint) // qmllint disable type
    onClosed: {
        if (model) model.close()
        model = null
    }

    subtitle: Component {
        Text {
            objectName: "colorTuning-summary"
            text: quick.model ? quick.model.subtitle : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.text.bodySmall
            color: Theme.colors.onSurfaceVariant
        }
    }
    body: Component {
        ColumnLayout {
            width: parent ? parent.width : 440
            spacing: 8
            component RulerRow: ColumnLayout {
                id: rulerRow
                property int row: ColorTuningPanelModel.TuningRow.color
                // The row's name in its controls' objectNames.
                property string rowName: ""
                property string title: ""
                property string low: ""
                property string high: ""
                property var minusStepper: null
                property var plusStepper: null
                property int value: 0
                property int minimum: -5
                property list<color> fills
                property list<color> ticks
                property color swatch: "transparent"
                property bool hasSwatch: false
                property string hint: ""
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    Label { text: rulerRow.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true }
                    Rectangle {
                        objectName: "colorTuning-" + rulerRow.rowName + "-swatch"
                        visible: rulerRow.hasSwatch
                        width: 14; height: 14; radius: 7
                        color: rulerRow.swatch
                        border.width: 1
                        border.color: Theme.colors.outlineVariant
                    }
                    TabularText {
                        objectName: "colorTuning-" + rulerRow.rowName + "-value"
                        text: quick.model ? quick.model.rowValueText(rulerRow.row, rulerRow.value) : ""
                        font: Theme.text.bodyMedium
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    LayoutMirroring.enabled: false
                    RulerStepToolButton {
                        id: minus
                        objectName: "colorTuning-" + rulerRow.rowName + "-minus"
                        stepper: rulerRow.minusStepper
                    }
                    AdjustmentRuler {
                        objectName: "colorTuning-" + rulerRow.rowName + "-ruler"
                        Layout.fillWidth: true
                        Layout.preferredHeight: implicitHeight > 0 ? implicitHeight : 48
                        textScale: Theme.textScale
                        value: rulerRow.value
                        label: rulerRow.title
                        valueLabel: quick.model ? quick.model.rowValueText(rulerRow.row, rulerRow.value) : ""
                        stepLabels: quick.model ? quick.model.rowStepLabels(rulerRow.row, rulerRow.minimum) : []
                        minimum: rulerRow.minimum
                        maximum: 5
                        neutralValue: 0
                        pixelsPerUnit: 64
                        step: 1
                        bandSwatches: rulerRow.fills
                        bandTickColors: rulerRow.ticks
                        outlineColor: Theme.colors.outline
                        outlineVariantColor: Theme.colors.outlineVariant
                        primaryColor: Theme.colors.primary
                        onChanged: value => quick.model.move(rulerRow.row, Math.round(value))
                        onChangeEnd: quick.model.endChange()
                        Accessible.role: Accessible.Slider
                        Accessible.name: label
                        Accessible.description: valueLabel
                        Accessible.onIncreaseAction: quick.model.step(rulerRow.row, 1)
                        Accessible.onDecreaseAction: quick.model.step(rulerRow.row, -1)
                    }
                    RulerStepToolButton {
                        objectName: "colorTuning-" + rulerRow.rowName + "-plus"
                        stepper: rulerRow.plusStepper
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: minus.width
                    Layout.rightMargin: minus.width
                    LayoutMirroring.enabled: false
                    Label { text: rulerRow.low; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true }
                    Label { text: rulerRow.high; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant }
                }
                Label {
                    objectName: "colorTuning-" + rulerRow.rowName + "-hint"
                    visible: rulerRow.hint.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: minus.width
                    Layout.rightMargin: minus.width
                    text: rulerRow.hint
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.colors.onSurfaceVariant
                }
            }
            component GroupHeader: Flow {
                id: group
                property string title: ""
                default property alias control: controlSlot.data
                Layout.fillWidth: true
                spacing: 8
                Label {
                    height: controlSlot.height
                    verticalAlignment: Text.AlignVCenter
                    width: Math.max(implicitWidth, group.width - controlSlot.width - group.spacing)
                    text: group.title
                    textFormat: Text.PlainText
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurface
                }
                Item { id: controlSlot; width: childrenRect.width; height: childrenRect.height }
            }
            RulerRow {
                row: ColorTuningPanelModel.TuningRow.color; rowName: "color"
                title: "Intensity"; low: "Muted"; high: "Vivid"
                minusStepper: quick.model ? quick.model.colorMinus : null
                plusStepper: quick.model ? quick.model.colorPlus : null
                value: quick.model ? quick.model.intensity : 0
                fills: quick.model ? quick.model.colorBandFills : []
                ticks: quick.model ? quick.model.colorBandTicks : []
                hasSwatch: quick.model !== null && quick.model.colorBandFills.length > 0
                swatch: quick.model ? quick.model.colorSwatch : "transparent"
                hint: quick.model ? quick.model.intensityHint : ""
            }
            GroupHeader {
                title: "Backgrounds"
                AppearanceSegmentedChoice {
                    objectName: "colorTuning-mode"
                    width: 200
                    choices: [{ value: "light", label: "Light", icon: "light_mode" }, { value: "dark", label: "Dark", icon: "dark_mode" }]
                    current: quick.model && quick.model.darkMode ? "dark" : "light"
                    onChosen: value => quick.model.darkMode = value === "dark"
                }
            }
            Label {
                objectName: "colorTuning-applies"
                visible: text.length > 0
                text: quick.model ? quick.model.modeNote : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.colors.onSurfaceVariant
            }
            RulerRow {
                row: ColorTuningPanelModel.TuningRow.brightness; rowName: "brightness"
                title: "Brightness"; low: "Deeper"; high: "Lighter"
                minusStepper: quick.model ? quick.model.brightnessMinus : null
                plusStepper: quick.model ? quick.model.brightnessPlus : null
                value: quick.model ? quick.model.brightness : 0
                fills: quick.model ? quick.model.brightnessBandFills : []
                ticks: quick.model ? quick.model.brightnessBandTicks : []
            }
            RulerRow {
                row: ColorTuningPanelModel.TuningRow.tint; rowName: "tint"
                title: "Tint"; low: "None"; high: "Full"; minimum: 0
                minusStepper: quick.model ? quick.model.tintMinus : null
                plusStepper: quick.model ? quick.model.tintPlus : null
                value: quick.model ? quick.model.tint : 0
                fills: quick.model ? quick.model.tintBandFills : []
                ticks: quick.model ? quick.model.tintBandTicks : []
                hint: quick.model ? quick.model.tintNote : ""
            }
            GroupHeader {
                title: "Controls"
                AppearanceSegmentedChoice {
                    objectName: "colorTuning-controls"
                    width: 200
                    choices: [{ value: "accent", label: "Accent" }, { value: "white", label: "White" }]
                    current: quick.model && quick.model.whiteControls ? "white" : "accent"
                    onChosen: value => quick.model.setWhiteControls(value === "white")
                }
            }
            Label {
                objectName: "colorTuning-controlsHint"
                text: "White fills Play, sliders and selected controls instead of the accent color."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                font.pixelSize: 11
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
    footer: Component {
        RowLayout {
            spacing: 12
            TarloButton {
                kind: "text"
                objectName: "colorTuning-reset"
                flat: true
                text: "Reset"
                iconName: "restart_alt"
                enabled: quick.model !== null && quick.model.resetEnabled
                onClicked: quick.model.reset()
            }
            Label {
                objectName: "colorTuning-looksHint"
                visible: quick.model !== null && quick.model.looksHintVisible
                text: "Save this as part of a Look in Themes."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
}
