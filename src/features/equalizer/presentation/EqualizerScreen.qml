import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarlo 1.0

// The equalizer page. Every text, state and decision comes from the
// view-model; the graph edits through it.
Rectangle {
    id: screen
    objectName: "equalizerScreen"
    property EqualizerScreenModel model: null
    color: Theme.colors.pageBackground

    // On the desktop any switch of windows makes the application inactive:
    // the work lands, an open entry stays as typed.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (screen.model && Qt.application.state !== Qt.ApplicationActive)
                screen.model.applicationInactive()
        }
    }

    property string pageNotice: ""

    Connections {
        target: screen.model
        function onNoticeRequested(message) { screen.pageNotice = message }
        function onBandChoiceRequested(options) {
            bandChoices.model = options
            bandChooser.open()
        }
    }

    Dialog {
        id: bandChooser
        objectName: "eq-band-chooser"
        title: "Select Band"
        modal: true
        anchors.centerIn: parent
        width: Math.min(360, screen.width - 32)
        onRejected: screen.model.bandChosen(-1)
        contentItem: ColumnLayout {
            spacing: 4
            Repeater {
                id: bandChoices
                ItemDelegate {
                    required property var modelData
                    objectName: "eq-band-choice-" + modelData.band
                    Layout.fillWidth: true
                    contentItem: ColumnLayout {
                        spacing: 0
                        Label {
                            text: (modelData.checked ? "\u25C9 " : "\u25CB ") + modelData.title
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurface
                        }
                        Label {
                            text: modelData.summary
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurfaceVariant
                            font.pixelSize: 12
                        }
                    }
                    onClicked: { screen.model.bandChosen(modelData.band); bandChooser.close() }
                }
            }
        }
    }

    // The files of import and export through the platform's chooser (the
    // desktop portal where there is one); answers go back to the model.
    Connections {
        target: screen.model ? screen.model.dialogs : null
        function onOpenFileRequested(nameFilters) {
            fileChooser.fileMode = FileDialog.OpenFile
            fileChooser.nameFilters = nameFilters
            fileChooser.open()
        }
        function onSaveFileRequested(suggestedName) {
            fileChooser.fileMode = FileDialog.SaveFile
            fileChooser.nameFilters = []
            fileChooser.currentFile = "file:///" + suggestedName
            fileChooser.open()
        }
        function onNameRequested(initialName) {
            nameField.text = initialName
            nameDialog.open()
        }
        function onHeadphonesRequested(dialog) { autoEqDialog.show(dialog) }
        function onPasteRequested() {
            pasteText.text = ""
            pasteFixed.checked = false
            pasteError.text = ""
            pasteDialog.open()
        }
        function onPreviewRequested(suggestedName, modeLabel, filterCount, warnings) {
            previewName.text = suggestedName
            previewChips.text = modeLabel + " · " + filterCount
            previewWarnings.model = warnings
            preview.open()
        }
    }

    Dialog {
        id: pasteDialog
        objectName: "eq-paste-dialog"
        title: "Paste Settings"
        modal: true
        anchors.centerIn: parent
        width: Math.min(560, screen.width - 32)
        closePolicy: Popup.CloseOnEscape
        onRejected: screen.model.dialogs.cancelled()
        onOpened: pasteText.forceActiveFocus()
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                text: "AutoEQ ParametricEQ / FixedBandEQ text, or Tarlo preset JSON"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(Math.max(pasteText.implicitHeight, pasteMetrics.height * 5 + 16),
                                                 pasteMetrics.height * 10 + 16)
                TextArea {
                    id: pasteText
                    objectName: "eq-paste-text"
                    font.family: "monospace"
                    wrapMode: TextEdit.NoWrap
                    textFormat: TextEdit.PlainText
                }
            }
            FontMetrics { id: pasteMetrics; font.family: "monospace" }
            Label {
                Layout.alignment: Qt.AlignRight
                text: pasteText.length + " / 1048576"
                color: Theme.colors.onSurfaceVariant
                font.pixelSize: 12
            }
            Label {
                id: pasteError
                objectName: "eq-paste-error"
                Layout.fillWidth: true
                visible: text.length > 0
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.error
            }
            CheckBox {
                id: pasteFixed
                objectName: "eq-paste-fixed"
                text: "This is a FixedBandEQ profile"
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "eq-paste-cancel"
                    text: "Cancel"
                    flat: true
                    onClicked: pasteDialog.reject()
                }
                Button {
                    objectName: "eq-paste-preview"
                    text: "Preview Preset"
                    highlighted: true
                    onClicked: {
                        pasteError.text = screen.model.dialogs.pasteSubmitted(pasteText.text, pasteFixed.checked)
                        if (pasteError.text.length === 0)
                            pasteDialog.close()
                    }
                }
            }
        }
    }

    EqAutoEqDialog {
        id: autoEqDialog
        anchors.centerIn: parent
    }

    FileDialog {
        id: fileChooser
        onAccepted: screen.model.dialogs.fileChosen(selectedFile)
        onRejected: screen.model.dialogs.cancelled()
    }

    Dialog {
        id: nameDialog
        objectName: "eq-name-dialog"
        title: "Preset Name"
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, screen.width - 32)
        closePolicy: Popup.CloseOnEscape
        onRejected: screen.model.dialogs.cancelled()
        contentItem: ColumnLayout {
            spacing: 8
            TextField {
                id: nameField
                objectName: "eq-name-field"
                Layout.fillWidth: true
                maximumLength: 120
                focus: true
                onAccepted: nameSave.clicked()
            }
            Label {
                visible: nameField.text.trim().length === 0
                text: "Enter a name of 1–120 characters."
                textFormat: Text.PlainText
                color: Theme.colors.error
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "eq-name-cancel"
                    text: "Cancel"
                    flat: true
                    onClicked: nameDialog.reject()
                }
                Button {
                    id: nameSave
                    objectName: "eq-name-save"
                    text: "Save"
                    highlighted: true
                    enabled: nameField.text.trim().length > 0
                    onClicked: { screen.model.dialogs.nameChosen(nameField.text); nameDialog.close() }
                }
            }
        }
    }

    Dialog {
        id: preview
        objectName: "eq-import-preview"
        title: "Preview Preset"
        modal: true
        anchors.centerIn: parent
        width: Math.min(600, screen.width - 32)
        closePolicy: Popup.CloseOnEscape
        onRejected: screen.model.dialogs.cancelled()
        contentItem: ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: "Review before saving. Importing does not change playback until you choose Save and enable."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
            TextField {
                id: previewName
                objectName: "eq-preview-name"
                Layout.fillWidth: true
                placeholderText: "Preset Name"
                maximumLength: 120
            }
            Label {
                id: previewChips
                objectName: "eq-preview-chips"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
            }
            Repeater {
                id: previewWarnings
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "eq-preview-cancel"
                    text: "Cancel"
                    flat: true
                    onClicked: preview.reject()
                }
                Button {
                    objectName: "eq-preview-save"
                    text: "Save"
                    enabled: previewName.text.trim().length > 0
                    onClicked: { screen.model.dialogs.previewAnswered(previewName.text, false); preview.close() }
                }
                Button {
                    objectName: "eq-preview-save-enable"
                    text: "Save and Enable"
                    highlighted: true
                    enabled: previewName.text.trim().length > 0
                    onClicked: { screen.model.dialogs.previewAnswered(previewName.text, true); preview.close() }
                }
            }
        }
    }

    Label {
        objectName: "eq-unsupported"
        visible: screen.model !== null && !screen.model.supported
        anchors.centerIn: parent
        text: screen.model ? screen.model.unsupportedText : ""
        textFormat: Text.PlainText
        color: Theme.colors.onSurfaceVariant
    }

    ColumnLayout {
        objectName: "eq-editor"
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        visible: screen.model !== null && screen.model.supported && screen.model.loaded

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            ToolButton {
                objectName: "eq-back"
                text: "\u2190"
                Accessible.name: "Back"
                onClicked: screen.model.back()
            }
            Label {
                text: "Equalizer"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            Button {
                id: picker
                objectName: "eq-preset-picker"
                Layout.fillWidth: true
                flat: true
                ToolTip.visible: hovered
                ToolTip.text: screen.model ? screen.model.title : ""
                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        objectName: "eq-title"
                        Layout.fillWidth: true
                        text: screen.model ? screen.model.title : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        color: Theme.colors.onSurface
                        font.weight: Font.DemiBold
                    }
                    Label {
                        objectName: "eq-status"
                        Layout.fillWidth: true
                        text: screen.model ? screen.model.statusText : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 4
                        wrapMode: Text.Wrap
                        color: screen.model && screen.model.statusError ? Theme.colors.error : Theme.colors.onSurfaceVariant
                        font.pixelSize: 12
                    }
                }
            }
            Row {
                objectName: "eq-mode-selector"
                spacing: 4
                Repeater {
                    model: screen.model ? screen.model.modes : []
                    Button {
                        required property var modelData
                        objectName: "eq-mode-" + modelData.mode
                        text: modelData.shortLabel
                        checkable: true
                        checked: modelData.selected
                        ToolTip.visible: hovered
                        ToolTip.text: modelData.longLabel
                        onClicked: screen.model.setMode(modelData.mode)
                    }
                }
            }
            Switch {
                objectName: "eq-enable"
                Accessible.name: "Enable Equalizer"
                checked: screen.model ? screen.model.equalizerOn : false
                onToggled: screen.model.setEqualizerOn(checked)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: screen.pageNotice.length > 0
            Label {
                objectName: "eq-page-notice"
                Layout.fillWidth: true
                text: screen.pageNotice
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.error
            }
            ToolButton {
                text: "\u2715"
                Accessible.name: "Dismiss"
                onClicked: screen.pageNotice = ""
            }
        }

        Repeater {
            model: screen.model ? screen.model.notices : []
            Rectangle {
                required property var modelData
                Layout.fillWidth: true
                implicitHeight: noticeRow.implicitHeight + 12
                radius: 8
                color: Theme.colors.surfaceContainerHigh
                RowLayout {
                    id: noticeRow
                    anchors.fill: parent
                    anchors.margins: 6
                    Label {
                        objectName: "eq-notice"
                        Layout.fillWidth: true
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        color: modelData.error ? Theme.colors.error : Theme.colors.onSurface
                    }
                    Button {
                        visible: modelData.retry
                        objectName: "eq-retry"
                        text: "Retry"
                        flat: true
                        onClicked: screen.model.retry()
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: screen.model !== null && screen.model.legacyNotice
            Label {
                objectName: "eq-legacy-notice"
                Layout.fillWidth: true
                text: screen.model ? screen.model.legacyNoticeText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
            Button {
                objectName: "eq-legacy-dismiss"
                text: "Dismiss"
                flat: true
                onClicked: screen.model.dismissLegacyNotice()
            }
        }

        EqGraphItem {
            objectName: "eq-graph-plot"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 160
            host: screen.model
            primaryColor: Theme.colors.primary
            errorColor: Theme.colors.error
            onSurfaceColor: Theme.colors.onSurface
            onSurfaceVariantColor: Theme.colors.onSurfaceVariant
            outlineVariantColor: Theme.colors.outlineVariant
            surfaceContainerHighColor: Theme.colors.surfaceContainerHigh
        }

        Flow {
            objectName: "eq-band-strip"
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: screen.model ? screen.model.bands : []
                Button {
                    required property var modelData
                    objectName: "eq-band-chip-" + modelData.index
                    text: modelData.label
                    checkable: true
                    checked: screen.model.selectedBand === modelData.index
                    opacity: modelData.enabled ? 1 : 0.6
                    font.strikeout: !modelData.enabled
                    Accessible.name: modelData.accessibleLabel
                    onClicked: screen.model.selectBand(modelData.index)
                }
            }
        }

        Label {
            objectName: "eq-band-summary"
            Layout.fillWidth: true
            text: screen.model ? screen.model.selectedSummary : ""
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
        }

        RowLayout {
            Layout.fillWidth: true
            ToolButton {
                objectName: "eq-undo"
                text: "Undo"
                enabled: screen.model !== null && screen.model.canUndo
                onClicked: screen.model.undo()
            }
            ToolButton {
                objectName: "eq-redo"
                text: "Redo"
                enabled: screen.model !== null && screen.model.canRedo
                onClicked: screen.model.redo()
            }
            Button {
                objectName: "eq-import-file"
                text: "Import"
                flat: true
                enabled: screen.model !== null && !screen.model.importBusy
                ToolTip.visible: hovered
                ToolTip.text: "Import"
                onClicked: screen.model.importFromFile()
            }
            Button {
                objectName: "eq-import-paste"
                text: "Paste Settings"
                flat: true
                enabled: screen.model !== null && !screen.model.importBusy
                onClicked: screen.model.pasteSettings()
            }
            Button {
                objectName: "eq-import-autoeq"
                text: "Find Headphones in AutoEQ"
                flat: true
                enabled: screen.model !== null && !screen.model.importBusy
                onClicked: screen.model.findHeadphones()
            }
            Button {
                objectName: "eq-export"
                text: "Export"
                flat: true
                enabled: screen.model !== null && screen.model.canExport
                onClicked: screen.model.exportSelected()
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "eq-save"
                visible: screen.model !== null && screen.model.saveLabel.length > 0
                text: screen.model ? screen.model.saveLabel : ""
                enabled: screen.model !== null && screen.model.saveEnabled
                onClicked: screen.model.saveChanges()
            }
        }
    }
}
