import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarlo 1.0

// "Pick a Custom Color" over CustomColorPickerModel. Returns the colour by
// `picked`; Cancel and a tap outside return nothing.
TarloDialog {
    id: dialog
    objectName: "customColorPickerDialog"
    property var makeModel: null
    property CustomColorPickerModel model: null
    signal picked(var value, bool save)

    title: "Pick a Custom Color"
    modal: true
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    function openWith(initial) {
        if (model) {
            model.destroy()
        }
        model = makeModel ? makeModel(dialog, initial) : null // qmllint disable type
        hex.text = model ? model.hexText : ""
        open()
    }
    function finish(save) {
        const value = model.resultValue()
        close()
        picked(value, save)
    }

    // Circle, 16, hex field, 12, hue row, 12, saturation and brightness rows.
    contentItem: ColumnLayout {
        implicitWidth: 300
        spacing: 0
        Rectangle {
            objectName: "customColorPreview"
            Layout.alignment: Qt.AlignHCenter
            width: 80; height: 80; radius: 40
            color: dialog.model ? dialog.model.color : "white"
            border.width: 2
            border.color: Theme.colors.outline
        }
        Label {
            objectName: "customColorHexLabel"
            Layout.topMargin: 16
            Layout.bottomMargin: 4
            text: "Hex"
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
        TarloTextField {
            id: hex
            objectName: "customColorHex"
            Layout.fillWidth: true
            // Dense: 10 on every side, the "#" prefix inside the left one.
            implicitHeight: contentHeight + topPadding + bottomPadding
            topPadding: 10
            bottomPadding: 10
            rightPadding: 10
            leftPadding: 10 + hexPrefix.implicitWidth + 2
            inputMethodHints: Qt.ImhUppercaseOnly | Qt.ImhNoPredictiveText
            Label { id: hexPrefix; x: 10; anchors.verticalCenter: parent.verticalCenter; text: "#"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
            // No maximumLength: it would cut a pasted "#ff5722" before the
            // filter drops the "#"; the filter keeps at most six digits.
            onTextEdited: {
                const kept = dialog.model.filterHex(text)
                if (kept !== text) {
                    text = kept
                }
                dialog.model.hexEdited(text)
            }
            onAccepted: dialog.model.hexEdited(text)
            onActiveFocusChanged: if (dialog.model) dialog.model.hexFocused = activeFocus
            Connections {
                target: dialog.model
                function onHexTextChanged() {
                    if (!hex.activeFocus && hex.text !== dialog.model.hexText) {
                        hex.text = dialog.model.hexText
                    }
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 4
            // Hue 0, 10, ... 350 and 359, left to right.
            Rectangle {
                objectName: "customColorHueBar"
                Layout.fillWidth: true
                implicitHeight: 24
                radius: Theme.data ? Theme.data.mdRadius : 12
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    stops: {
                        const list = []
                        for (let i = 0; i < 37; ++i) {
                            const hue = Math.min(359, i * 10)
                            list.push(hueStop.createObject(dialog, { position: i / 36, color: Qt.hsva(hue / 360, 1, 1, 1) }))
                        }
                        return list
                    }
                }
            }
            TarloSlider {
                objectName: "customColorHue"
                Layout.fillWidth: true
                from: 0; to: 359
                currentValue: dialog.model ? dialog.model.hue : 0
                onMoved: dialog.model.hue = value
            }
        }
        RowLayout {
            objectName: "customColorSaturationRow"
            Layout.fillWidth: true
            Layout.topMargin: 12
            ShellIcon { objectName: "customColorSaturationIcon"; name: "water_drop"; size: 18; color: Theme.colors.onSurfaceVariant }
            TarloSlider {
                objectName: "customColorSaturation"
                Layout.fillWidth: true
                from: 0; to: 1
                currentValue: dialog.model ? dialog.model.saturation : 0
                onMoved: dialog.model.saturation = value
            }
        }
        RowLayout {
            objectName: "customColorBrightnessRow"
            Layout.fillWidth: true
            ShellIcon { name: "light_mode"; size: 18; color: Theme.colors.onSurfaceVariant }
            TarloSlider {
                objectName: "customColorBrightness"
                Layout.fillWidth: true
                from: 0; to: 1
                currentValue: dialog.model ? dialog.model.value : 1
                onMoved: dialog.model.value = value
            }
        }
    }

    Component { id: hueStop; GradientStop {} }

    footer: TarloDialogButtonBox {
        TarloButton { kind: "text"; objectName: "customColorCancel"; text: "Cancel"; onClicked: dialog.close() }
        TarloButton { kind: "text"; objectName: "customColorSavePreset"; text: "Save as Preset"; onClicked: dialog.finish(true) }
        TarloButton { objectName: "customColorApply"; text: "Apply"; highlighted: true; onClicked: dialog.finish(false) }
    }
}
