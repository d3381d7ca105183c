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

    onAboutToShow: if (makeModel) model = makeModel(quick.looksHint)
    onClosed: {
        if (model) model.close()
        model = null
    }

    subtitle: Component {
        Text {
            objectName: "colorTuning-summary"
            text: quick.model ? quick.model.subtitle : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
    }
    body: Component {
        ColumnLayout {
            width: parent ? parent.width : 440
            spacing: 8
            component StepRow: ColumnLayout {
                id: stepRow
                property string row: ""
                property string title: ""
                property string low: ""
                property string high: ""
                property int value: 0
                property int minimum: -5
                Layout.fillWidth: true
                RowLayout {
                    Label { text: stepRow.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true }
                    Label {
                        objectName: "colorTuning-" + stepRow.row + "-value"
                        text: quick.model ? quick.model.rowValueText(stepRow.row, stepRow.value) : ""
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                RowLayout {
                    ToolButton { objectName: "colorTuning-" + stepRow.row + "-minus"; text: "\u2212"; enabled: stepRow.value > stepRow.minimum; onClicked: quick.model.step(stepRow.row, -1) }
                    Label { text: stepRow.low; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant }
                    TarloSlider {
                        objectName: "colorTuning-" + stepRow.row
                        Layout.fillWidth: true
                        from: stepRow.minimum
                        to: 5
                        stepSize: 1
                        snapMode: Slider.SnapAlways
                        currentValue: stepRow.value
                        onChangeRequested: v => quick.model.move(stepRow.row, Math.round(v))
                        onChangeEnded: v => { quick.model.move(stepRow.row, Math.round(v)); quick.model.endChange() }
                    }
                    Label { text: stepRow.high; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant }
                    ToolButton { objectName: "colorTuning-" + stepRow.row + "-plus"; text: "+"; enabled: stepRow.value < 5; onClicked: quick.model.step(stepRow.row, 1) }
                }
            }
            StepRow { row: "intensity"; title: "Intensity"; low: "Muted"; high: "Vivid"; value: quick.model ? quick.model.intensity : 0 }
            RowLayout {
                Label { text: "Backgrounds"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface; Layout.fillWidth: true }
                Button {
                    objectName: "colorTuning-mode"
                    text: quick.model && quick.model.darkMode ? "Dark" : "Light"
                    onClicked: quick.model.darkMode = !quick.model.darkMode
                }
            }
            Label {
                visible: text.length > 0
                text: quick.model ? quick.model.modeNote : ""
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.colors.onSurfaceVariant
            }
            StepRow { row: "brightness"; title: "Brightness"; low: "Deeper"; high: "Lighter"; value: quick.model ? quick.model.brightness : 0 }
            StepRow { row: "tint"; title: "Tint"; low: "None"; high: "Full"; minimum: 0; value: quick.model ? quick.model.tint : 0 }
            Label {
                visible: text.length > 0
                text: quick.model ? quick.model.tintNote : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                Layout.fillWidth: true
                font.pixelSize: 11
                color: Theme.colors.onSurfaceVariant
            }
            Label { text: "Controls"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
            RowLayout {
                Button {
                    objectName: "colorTuning-accent"
                    text: "Accent"
                    checkable: true
                    checked: quick.model !== null && !quick.model.whiteControls
                    onClicked: quick.model.setWhiteControls(false)
                }
                Button {
                    objectName: "colorTuning-white"
                    text: "White"
                    checkable: true
                    checked: quick.model !== null && quick.model.whiteControls
                    onClicked: quick.model.setWhiteControls(true)
                }
            }
            Label {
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
            Button {
                objectName: "colorTuning-reset"
                flat: true
                text: "\u21BA  Reset"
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
