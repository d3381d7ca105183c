import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Speed and pitch: the shared preset picker, the speed section, the pitch
// lock and the pitch section, then the last failure. `panel` is the C++
// PlaybackAdjustmentPanelModel; every decision and text comes from it.
Item {
    id: root
    property var panel: null
    // A section before there is a panel: empty.
    property adjustmentSection noPanel
    // The preset row's state over the panel (a PresetPickerModel).
    property PresetPickerModel presetPicker: null
    property bool showReset: true
    // A failed delete: the host shows it as an error notice.
    signal noticeRequested(string message)
    implicitHeight: content.implicitHeight

    Connections {
        target: root.panel
        function onNotice(message) { root.noticeRequested(message) }
    }

    TarloBusyIndicator {
        anchors.centerIn: parent
        visible: root.panel && root.panel.loading
        running: visible
    }

    Column {
        anchors.centerIn: parent
        visible: root.panel && root.panel.loadFailed
        spacing: 8
        Label {
            textFormat: Text.PlainText
            text: "Could not load playback adjustments."
            color: Theme.colors.onSurface
        }
        TarloButton {
            kind: "text"
            objectName: "playbackAdjustmentLoadRetry"
            text: "Retry"
            flat: true
            onClicked: root.panel.retryLoad()
        }
    }

    component Section: ColumnLayout {
        id: section
        property adjustmentSection view
        property var minus: null
        property var plus: null
        property bool hasChips: view.chips.length > 0
        signal change(real value)
        signal reset()
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Label {
                textFormat: Text.PlainText
                text: section.view.label || ""
                font.pixelSize: 16
                color: Theme.colors.onSurface
            }
            ShellIcon {
                objectName: "adjustment-" + section.view.name + "-linked"
                visible: section.view.linked === true
                name: "link"
                size: 18
                color: Theme.colors.primary
                Accessible.ignored: false
                Accessible.name: "Follows playback speed"
                ToolTip.visible: linkHover.hovered
                ToolTip.text: "Follows playback speed"
                HoverHandler { id: linkHover }
            }
            TarloButton {
                kind: "text"
                objectName: "adjustment-" + section.view.name + "-reset"
                visible: section.view.resetOffered === true
                flat: true
                text: "Reset"
                iconName: "restart_alt"
                onClicked: section.reset()
            }
            Item { Layout.fillWidth: true }
            TarloButton {
                id: valueButton
                kind: "text"
                objectName: "adjustment-" + section.view.name + "-value"
                flat: true
                enabled: section.view.enabled === true
                text: section.view.valueText || ""
                onClicked: exactDialog.openFor(section.view.kind, section.view.label)
                // The value's figures keep their place while it changes.
                contentItem: Item {
                    implicitWidth: valueFigures.implicitWidth
                    implicitHeight: valueFigures.implicitHeight
                    TabularText {
                        id: valueFigures
                        objectName: valueButton.objectName + "Figures"
                        anchors.centerIn: parent
                        text: valueButton.text
                        font: valueButton.font
                        color: valueButton.ink
                        opacity: valueButton.enabled ? 1 : 0.38
                        Accessible.ignored: true
                    }
                }
            }
        }
        // The chips: one centred row while each has 60 px (at the text
        // scale) of its share of the width, else a centred wrap.
        Item {
            id: chipRow
            objectName: "adjustment-" + section.view.name + "-chips"
            visible: section.hasChips
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            readonly property int count: section.hasChips ? section.view.chips.length : 0
            readonly property real chipWidth: count > 0 ? Math.max(0, Math.min(88, width / count)) : 0
            readonly property bool oneRow: chipWidth >= 60 * Theme.textScale
            implicitHeight: 32
            function relayout() {
                const chips = []
                for (let i = 0; i < chipRepeater.count; ++i) {
                    const chip = chipRepeater.itemAt(i)
                    if (chip !== null)
                        chips.push(chip)
                }
                if (chips.length === 0) {
                    implicitHeight = 0
                    return
                }
                if (oneRow) {
                    const start = (width - chipWidth * chips.length) / 2
                    for (let i = 0; i < chips.length; ++i) {
                        chips[i].x = start + chipWidth * i + (chipWidth - chips[i].width) / 2
                        chips[i].y = 0
                    }
                    implicitHeight = chips[0].height
                    return
                }
                // A centred wrap: 4 between chips, 8 between lines.
                let lines = [[]]
                let used = 0
                for (const chip of chips) {
                    const line = lines[lines.length - 1]
                    const needed = line.length > 0 ? used + 4 + chip.width : chip.width
                    if (line.length > 0 && needed > width) {
                        lines.push([chip])
                        used = chip.width
                    } else {
                        line.push(chip)
                        used = needed
                    }
                }
                let y = 0
                for (const line of lines) {
                    let lineWidth = -4
                    let lineHeight = 0
                    for (const chip of line) {
                        lineWidth += chip.width + 4
                        lineHeight = Math.max(lineHeight, chip.height)
                    }
                    let x = (width - lineWidth) / 2
                    for (const chip of line) {
                        chip.x = x
                        chip.y = y
                        x += chip.width + 4
                    }
                    y += lineHeight + 8
                }
                implicitHeight = y - 8
            }
            onWidthChanged: relayout()
            onOneRowChanged: relayout()
            Repeater {
                id: chipRepeater
                model: section.hasChips ? section.view.chips : []
                onItemAdded: chipRow.relayout()
                onItemRemoved: chipRow.relayout()
                TarloFilterChip {
                    required property adjustmentChip modelData
                    circular: true
                    objectName: modelData.key
                    text: modelData.label
                    // Shows the model's choice, drawn as the selected one.
                    selected: modelData.selected
                    enabled: section.view.enabled === true
                    onWidthChanged: chipRow.relayout()
                    onClicked: root.panel.chooseChip(modelData.value)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            LayoutMirroring.enabled: false
            RulerStepToolButton {
                objectName: "adjustment-" + section.view.name + "-minus"
                stepper: section.minus
                hidden: section.view.linked === true
            }
            AdjustmentRuler {
                objectName: "adjustment-" + section.view.name + "-ruler"
                Layout.fillWidth: true
                Layout.preferredHeight: implicitHeight
                textScale: Theme.textScale
                value: section.view.value
                label: section.view.label || ""
                valueLabel: section.view.valueText || ""
                // Undefined leaves that end of the ruler open.
                minimum: section.view.hasMinimum ? section.view.minimum : undefined
                maximum: section.view.hasMaximum ? section.view.maximum : undefined
                neutralValue: section.view.neutralValue
                pixelsPerUnit: 800
                sweepGeneration: root.panel ? root.panel.sweepGeneration : 0
                enabled: section.view.enabled === true
                linked: section.view.linked === true
                outlineColor: Theme.colors.outline
                outlineVariantColor: Theme.colors.outlineVariant
                primaryColor: Theme.colors.primary
                onChanged: (value) => section.change(value)
                onChangeEnd: root.panel.flush()
                Accessible.role: Accessible.Slider
                Accessible.name: label
                Accessible.description: valueLabel
                Accessible.onIncreaseAction: stepBy(1)
                Accessible.onDecreaseAction: stepBy(-1)
            }
            RulerStepToolButton {
                objectName: "adjustment-" + section.view.name + "-plus"
                stepper: section.plus
                hidden: section.view.linked === true
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "adjustment-" + section.view.name + "-limit"
            visible: (section.view.limitTitle || "").length > 0
            text: section.view.limitTitle || ""
            font.pixelSize: 12
            color: Theme.colors.primary
        }
        Label {
            textFormat: Text.PlainText
            objectName: "adjustment-" + section.view.name + "-range"
            visible: (section.view.limitTitle || "").length > 0
            text: section.view.limitRange || ""
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
    }

    ColumnLayout {
        id: content
        width: root.width
        visible: root.panel && !root.panel.loading && !root.panel.loadFailed
        spacing: 0

        PresetPicker {
            objectName: "playbackPresetRow"
            Layout.fillWidth: true
            picker: root.presetPicker
        }
        Item { Layout.preferredHeight: 24 }

        Section {
            objectName: "adjustment-speed-section"
            Layout.fillWidth: true
            view: root.panel ? root.panel.speed : root.noPanel
            minus: root.panel ? root.panel.speedMinus : null
            plus: root.panel ? root.panel.speedPlus : null
            onChange: (value) => root.panel.changeSpeed(value)
        }

        Item { Layout.preferredHeight: 8; visible: root.panel && root.panel.supportsPitch }
        RowLayout {
            visible: root.panel && root.panel.supportsPitch
            Layout.fillWidth: true
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 0
                Label { textFormat: Text.PlainText; text: "Pitch Lock"; color: Theme.colors.onSurface }
                Label { textFormat: Text.PlainText; text: "Match pitch to speed."; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            }
            // A layout of plain labels grows no wider than they are: the
            // spacer keeps the switch at the row's end.
            Item { Layout.fillWidth: true }
            TarloSwitch {
                objectName: "playback-pitch-lock"
                value: root.panel ? root.panel.pitchLock : false
                changeHandler: root.panel ? function(on) { root.panel.setPitchLock(on) } : null
            }
        }
        Item { Layout.preferredHeight: 8; visible: root.panel && root.panel.supportsPitch }
        Section {
            objectName: "adjustment-pitch-section"
            visible: root.panel && root.panel.supportsPitch
            Layout.fillWidth: true
            view: root.panel ? root.panel.pitch : root.noPanel
            minus: root.panel ? root.panel.pitchMinus : null
            plus: root.panel ? root.panel.pitchPlus : null
            onChange: (value) => root.panel.changePitch(value)
            onReset: {
                root.panel.resetPitch()
            }
        }
        RowLayout {
            objectName: "playbackPitchUnavailable"
            visible: root.panel && !root.panel.supportsPitch
            Layout.topMargin: 12
            spacing: 8
            ShellIcon { name: "info_outline"; size: 18; color: Theme.colors.outline }
            Label {
                textFormat: Text.PlainText
                text: "Pitch control is unavailable on this audio backend."
                font.pixelSize: 12
                color: Theme.colors.onSurface
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "playbackAdjustmentFailure"
            visible: text.length > 0
            Layout.topMargin: 12
            Layout.fillWidth: true
            wrapMode: Text.WordWrap
            text: root.panel ? root.panel.failureMessage : ""
            color: Theme.colors.error
        }
        TarloButton {
            kind: "text"
            objectName: "playbackAdjustmentRetry"
            visible: root.panel && root.panel.showRetry
            flat: true
            text: "Retry"
            onClicked: root.panel.flush()
        }
        TarloButton {
            kind: "text"
            objectName: "playbackAdjustmentReset"
            visible: root.showReset
            Layout.topMargin: 12
            Layout.alignment: Qt.AlignLeft
            flat: true
            text: "Reset Speed & Pitch"
            iconName: "restart_alt"
            onClicked: root.panel.resetAll()
        }
    }

    TextEntryDialog {
        id: exactDialog
        confirmLabel: "Apply"
        cancelLabel: "Cancel"
        fieldKey: "adjustmentExactInput"
        numeric: true
        function openFor(kind, label) {
            if (entryState)
                entryState.destroy()
            entryState = root.panel.exactEntry(kind, exactDialog)
            title = label
            initialText = root.panel.exactValueText(kind)
            open()
        }
    }
}
