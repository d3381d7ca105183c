import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarlo 1.0

// Speed and pitch: the preset picker, the speed section, the pitch lock and
// the pitch section, then the last failure. `panel` is the C++
// PlaybackAdjustmentPanelModel; every decision and text comes from it.
Item {
    id: root
    property var panel: null
    property bool showReset: true
    // A failed delete: the host shows it as an error notice.
    signal noticeRequested(string message)
    implicitHeight: content.implicitHeight

    Connections {
        target: root.panel
        function onNotice(message) { root.noticeRequested(message) }
    }

    // Deleting a preset and discarding changes ask first.
    ConfirmDialog {
        id: deleteConfirmation
        objectName: "playbackPresetDeleteDialog"
        parent: T.Overlay.overlay
        property string presetId: ""
        confirmText: "Delete"
        confirmKey: "playbackPresetDeleteConfirm"
        destructive: true
        onConfirmed: if (root.panel) root.panel.deletePreset(presetId)
    }
    ConfirmDialog {
        id: discardConfirmation
        objectName: "playbackPresetDiscardDialog"
        parent: T.Overlay.overlay
        property string presetId: ""
        title: "Discard Changes"
        message: root.panel ? "Discard your changes and go back to \u201C"
                              + root.panel.customLabel.replace(/\*$/, "") + "\u201D?" : ""
        confirmText: "Discard"
        confirmKey: "playbackPresetDiscardConfirm"
        onConfirmed: if (root.panel) root.panel.discardChanges(presetId)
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
        property var view: ({})
        property var minus: null
        property var plus: null
        property bool hasChips: view.chips !== undefined && view.chips.length > 0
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
                size: 16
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
                onClicked: section.reset()
            }
            Item { Layout.fillWidth: true }
            TarloButton {
                kind: "text"
                objectName: "adjustment-" + section.view.name + "-value"
                flat: true
                enabled: section.view.enabled === true
                text: section.view.valueText || ""
                onClicked: exactDialog.openFor(section.view.kind, section.view.label)
            }
        }
        Flow {
            visible: section.hasChips
            Layout.fillWidth: true
            Layout.bottomMargin: 8
            spacing: 4
            Repeater {
                model: section.hasChips ? section.view.chips : []
                TarloButton {
                    kind: "tonal"
                    objectName: modelData.key
                    text: modelData.label
                    // Shows the model's choice, drawn as the selected one.
                    selected: modelData.selected === true
                    enabled: section.view.enabled === true
                    width: Math.min(88, section.width / Math.max(1, section.view.chips.length))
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
                value: section.view.value !== undefined ? section.view.value : 0
                label: section.view.label || ""
                valueLabel: section.view.valueText || ""
                minimum: section.view.minimum
                maximum: section.view.maximum
                neutralValue: section.view.neutralValue !== undefined ? section.view.neutralValue : 0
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

        RowLayout {
            Layout.fillWidth: true
            TarloComboBox {
                id: presetBox
                objectName: "playbackPresetPicker"
                Layout.fillWidth: true
                readonly property var entries: root.panel ? root.panel.presetEntries : []
                model: entries.map(e => e.label).concat(root.panel && root.panel.selectedPresetId === ""
                                                        ? [root.panel.customLabel] : [])
                currentIndex: {
                    const id = root.panel ? root.panel.selectedPresetId : ""
                    const at = entries.findIndex(e => e.id === id)
                    return at >= 0 ? at : entries.length
                }
                onActivated: (index) => {
                    if (index < entries.length && entries[index].available)
                        root.panel.choosePreset(entries[index].id)
                }
                // A preset the back end cannot play is listed, disabled, with its reason.
                delegate: TarloItemDelegate {
                    required property int index
                    required property var modelData
                    readonly property var entry: index < presetBox.entries.length ? presetBox.entries[index] : null
                    objectName: "playbackPresetEntry-" + index
                    width: presetBox.width
                    enabled: entry === null || entry.available
                    highlighted: presetBox.highlightedIndex === index
                    contentItem: Column {
                        Label {
                            textFormat: Text.PlainText
                            text: modelData
                            color: Theme.colors.onSurface
                            opacity: enabled ? 1 : 0.38
                        }
                        Label {
                            objectName: "playbackPresetEntryReason-" + index
                            visible: entry !== null && !entry.available
                            textFormat: Text.PlainText
                            text: entry !== null ? entry.reason : ""
                            font.pixelSize: 12
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
            TarloIconButton {
                objectName: "playbackPresetActions"
                text: IconSet.glyph("more_vert")
                font.family: IconSet.family
                enabled: root.panel && root.panel.presetActionsEnabled
                Accessible.name: "Preset actions"
                onClicked: presetMenu.open()
                TarloMenu {
                    id: presetMenu
                    TarloMenuItem {
                        objectName: "playbackPresetSaveAsNew"
                        text: "Save as New"
                        onTriggered: nameDialog.openFor("save", "", "")
                    }
                    TarloMenuItem {
                        objectName: "playbackPresetUpdate"
                        visible: root.panel && root.panel.originId !== ""
                        height: visible ? implicitHeight : 0
                        text: root.panel ? "Update \u201C" + root.panel.customLabel.replace(/\*$/, "") + "\u201D" : ""
                        onTriggered: root.panel.updatePreset(root.panel.originId)
                    }
                    TarloMenuItem {
                        objectName: "playbackPresetRename"
                        visible: root.panel && root.panel.actionTargetId !== ""
                        height: visible ? implicitHeight : 0
                        text: root.panel ? "Rename \u201C" + root.panel.actionTargetName + "\u201D\u2026" : ""
                        onTriggered: nameDialog.openFor("rename", root.panel.actionTargetId, root.panel.actionTargetName)
                    }
                    TarloMenuItem {
                        objectName: "playbackPresetDiscard"
                        visible: root.panel && root.panel.originId !== "" && root.panel.selectedPresetId === ""
                        height: visible ? implicitHeight : 0
                        text: "Discard Changes"
                        onTriggered: {
                            discardConfirmation.presetId = root.panel.originId
                            discardConfirmation.open()
                        }
                    }
                    TarloMenuItem {
                        objectName: "playbackPresetDelete"
                        visible: root.panel && root.panel.actionTargetId !== ""
                        height: visible ? implicitHeight : 0
                        text: root.panel ? "Delete \u201C" + root.panel.actionTargetName + "\u201D" : ""
                        onTriggered: {
                            deleteConfirmation.presetId = root.panel.actionTargetId
                            deleteConfirmation.title = "Delete \u201C" + root.panel.actionTargetName + "\u201D?"
                            deleteConfirmation.open()
                        }
                    }
                }
            }
        }
        Item { Layout.preferredHeight: 24 }

        Section {
            objectName: "adjustment-speed-section"
            Layout.fillWidth: true
            view: root.panel ? root.panel.speed : ({})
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
            view: root.panel ? root.panel.pitch : ({})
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

    TarloDialog {
        id: nameDialog
        property string mode: "save"
        property string presetId: ""
        property string error: ""
        modal: true
        title: mode === "save" ? "Save as New" : "Rename"
        x: parent ? (parent.width - width) / 2 : 0
        y: parent ? (parent.height - height) / 2 : 0
        function openFor(mode, id, name) {
            nameDialog.mode = mode
            nameDialog.presetId = id
            nameDialog.error = ""
            nameField.text = name
            open()
        }
        contentItem: ColumnLayout {
            TarloTextField {
                id: nameField
                objectName: "playbackPresetNameField"
                placeholderText: "Preset Name"
                Layout.preferredWidth: 320
            }
            Label {
                textFormat: Text.PlainText
                visible: nameDialog.error.length > 0
                text: nameDialog.error
                color: Theme.colors.error
            }
        }
        footer: TarloDialogButtonBox {
            TarloButton { kind: "text"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            TarloButton { kind: "text"; text: "Save"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } // qmllint disable type
        }
        onAccepted: {
            if (mode === "save")
                root.panel.saveAsNew(nameField.text)
            else
                root.panel.renamePreset(presetId, nameField.text)
        }
        Connections {
            target: root.panel
            function onPresetNameResult(error) {
                if (error.length > 0) {
                    nameDialog.error = error
                    nameDialog.open()
                }
            }
        }
    }
}
