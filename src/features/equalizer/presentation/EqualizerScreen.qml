import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Tarlo 1.0

// The equalizer page: the app bar, the header with the preset picker, the
// mode selector and the switch, the notices, the graph with the band
// inspector or the number entry, and the action bar; the presets list as a
// side panel or a dialog, and Output Settings. Every text, state and
// decision comes from the view-model; QML lays out.
Rectangle {
    id: screen
    objectName: "equalizerScreen"
    property EqualizerScreenModel model: null
    color: Theme.colors.pageBackground

    readonly property real textScale: Theme.textScale
    readonly property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    readonly property bool ready: model !== null && model.supported && model.loaded
    readonly property bool numberOpen: model !== null && model.numberOpen
    readonly property bool wide: model !== null && model.isWide(body.width, textScale)
    readonly property bool presetsToggle: model !== null
                                          && model.presetsToggleShown(desktop, Window.width > 0 ? Window.width : width, wide)
    readonly property bool sidePanelShown: presetsToggle && model.presetsPanelOpen

    // Going inactive cancels an open entry and lands the work.
    Connections {
        target: Qt.application
        function onStateChanged(state) {
            if (screen.model && state !== Qt.ApplicationActive)
                screen.model.applicationInactive()
        }
    }

    Connections {
        target: screen.model // qmllint disable type
        function onBandChoiceRequested(options) { dialogs.get(bandChooserComponent).openWith(options) }
    }

    // The dialogs, made on their first opening: made with the page they took
    // two fifths of its first visit.
    FirstUseObjects {
        id: dialogs
        host: screen
    }

    // "Presets" and the picker: the side panel when there is room, else a dialog.
    function openPresets() {
        if (screen.presetsToggle)
            screen.model.presetsPanelOpen = !screen.model.presetsPanelOpen
        else
            dialogs.get(presetsDialogComponent).open()
    }

    Component {
        id: bandChooserComponent
        TarloDialog {
            id: bandChooser
            objectName: "eq-band-chooser"
            function openWith(options) {
                bandChoices.model = options
                open()
            }
            title: "Select Band"
            modal: true
            anchors.centerIn: parent
            width: Math.min(360, screen.width - 32)
            onRejected: screen.model.bandChosen(-1)
            contentItem: ColumnLayout {
                spacing: 4
                Repeater {
                    id: bandChoices
                    TarloItemDelegate {
                        required property var modelData
                        objectName: "eq-band-choice-" + modelData.band
                        Layout.fillWidth: true
                        // The radio mark, 12, then the title over its summary.
                        contentItem: RowLayout {
                            spacing: 12
                            ShellIcon {
                                objectName: "eq-band-choice-mark-" + modelData.band
                                name: modelData.checked ? "radio_button_checked" : "radio_button_unchecked"
                                size: 20
                            }
                            ColumnLayout {
                                objectName: "eq-band-choice-texts-" + modelData.band
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    objectName: "eq-band-choice-title-" + modelData.band
                                    Layout.fillWidth: true
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    color: Theme.colors.onSurface
                                }
                                Label {
                                    objectName: "eq-band-choice-summary-" + modelData.band
                                    Layout.fillWidth: true
                                    text: modelData.summary
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font: Theme.text.bodySmall
                                    color: Theme.colors.onSurfaceVariant
                                }
                            }
                        }
                        onClicked: { screen.model.bandChosen(modelData.band); bandChooser.close() }
                    }
                }
            }
        }
    }

    // The files of import and export through the platform's chooser (the
    // desktop portal where there is one); answers go back to the model.
    Connections {
        target: screen.model ? screen.model.dialogs : null
        function onOpenFileRequested(nameFilters) {
            const chooser = dialogs.get(fileChooserComponent)
            chooser.fileMode = FileDialog.OpenFile
            chooser.nameFilters = nameFilters
            chooser.open()
        }
        function onSaveFileRequested(suggestedName) {
            const chooser = dialogs.get(fileChooserComponent)
            chooser.fileMode = FileDialog.SaveFile
            chooser.nameFilters = []
            chooser.currentFile = "file:///" + suggestedName
            chooser.open()
        }
        function onNameRequested(initialName) { dialogs.get(nameDialogComponent).openWith(initialName) }
        function onHeadphonesRequested(dialog) { dialogs.get(autoEqDialogComponent).show(dialog) }
        function onPasteRequested() { dialogs.get(pasteDialogComponent).openEmpty() }
        function onPreviewRequested(suggestedName, modeLabel, filterCount, warnings) {
            dialogs.get(previewComponent).openWith(suggestedName)
        }
        function onChoiceRequested(kind) {
            const choice = dialogs.get(choiceDialogComponent)
            choice.kind = kind
            choice.open()
        }
    }

    Component {
        id: pasteDialogComponent
        TarloDialog {
            id: pasteDialog
            objectName: "eq-paste-dialog"
            function openEmpty() {
                pasteText.text = ""
                pasteFixed.checked = false
                pasteError.text = ""
                open()
            }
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
                // Five lines high when empty, growing with the text to ten
                // lines, then scrolling; long lines wrap.
                ScrollView {
                    id: pasteBox
                    objectName: "eq-paste-box"
                    readonly property real lineHeight: pasteText.contentHeight / Math.max(1, pasteText.lineCount)
                    readonly property real fieldPadding: pasteText.topPadding + pasteText.bottomPadding
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.min(Math.max(pasteText.contentHeight, lineHeight * 5),
                                                     lineHeight * 10) + fieldPadding
                    TarloTextArea {
                        id: pasteText
                        objectName: "eq-paste-text"
                        font.family: "monospace"
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        // A text area has no maximum length of its own: what
                        // goes past it is taken off as it comes in.
                        readonly property int maximumLength: 1048576
                        onTextChanged: if (length > maximumLength) remove(maximumLength, length)
                    }
                }
                Label {
                    objectName: "eq-paste-counter"
                    Layout.alignment: Qt.AlignRight
                    text: pasteText.length + " / " + pasteText.maximumLength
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
                TarloCheckBox {
                    id: pasteFixed
                    objectName: "eq-paste-fixed"
                    text: "This is a FixedBandEQ profile"
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    TarloButton {
                        kind: "text"
                        objectName: "eq-paste-cancel"
                        text: "Cancel"
                        flat: true
                        onClicked: pasteDialog.reject()
                    }
                    TarloButton {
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
    }

    Component {
        id: autoEqDialogComponent
        EqAutoEqDialog {
            id: autoEqDialog
            anchors.centerIn: parent
        }
    }

    Component {
        id: fileChooserComponent
        FileDialog {
            id: fileChooser
            onAccepted: screen.model.dialogs.fileChosen(selectedFile)
            onRejected: screen.model.dialogs.cancelled()
        }
    }

    Component {
        id: nameDialogComponent
        TarloDialog {
            id: nameDialog
            objectName: "eq-name-dialog"
            function openWith(initialName) {
                nameField.text = initialName
                open()
            }
            // Save and Enter alike: a blank name keeps the dialog open with its error.
            function save() {
                if (screen.model.dialogs.nameChosen(nameField.text))
                    close()
            }
            title: "Preset Name"
            modal: true
            anchors.centerIn: parent
            width: Math.min(420, screen.width - 32)
            closePolicy: Popup.CloseOnEscape
            onRejected: screen.model.dialogs.cancelled()
            contentItem: ColumnLayout {
                spacing: 8
                TarloTextField {
                    id: nameField
                    objectName: "eq-name-field"
                    Layout.fillWidth: true
                    maximumLength: 120
                    focus: true
                    onAccepted: nameDialog.save()
                }
                Label {
                    objectName: "eq-name-counter"
                    Layout.alignment: Qt.AlignRight
                    text: nameField.length + " / " + nameField.maximumLength
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
                Label {
                    objectName: "eq-name-error"
                    visible: nameField.text.trim().length === 0
                    text: "Enter a name of 1–120 characters."
                    textFormat: Text.PlainText
                    color: Theme.colors.error
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    TarloButton {
                        kind: "text"
                        objectName: "eq-name-cancel"
                        text: "Cancel"
                        flat: true
                        onClicked: nameDialog.reject()
                    }
                    TarloButton {
                        id: nameSave
                        objectName: "eq-name-save"
                        text: "Save"
                        highlighted: true
                        enabled: nameField.text.trim().length > 0
                        onClicked: nameDialog.save()
                    }
                }
            }
        }
    }

    Component {
        id: previewComponent
        TarloDialog {
            id: preview
            objectName: "eq-import-preview"
            function openWith(suggestedName) {
                previewName.text = suggestedName
                open()
            }
            title: "Preview Preset"
            modal: true
            anchors.centerIn: parent
            width: Math.min(600, screen.width - 32)
            height: Math.min(implicitHeight, screen.height - 32)
            closePolicy: Popup.CloseOnEscape
            readonly property eqImportPreview texts: screen.model ? screen.model.dialogs.preview : noPreview
            // What shows before there is a model: an empty preview.
            property eqImportPreview noPreview
            onRejected: screen.model.dialogs.cancelled()
            contentItem: ColumnLayout {
                spacing: 8
                ScrollView {
                    id: previewScroll
                    Layout.fillWidth: true
                    // The dialog's width, not its rows' one-line width: the chips wrap.
                    Layout.preferredWidth: 0
                    Layout.maximumWidth: preview.availableWidth
                    Layout.fillHeight: true
                    Layout.preferredHeight: previewBody.implicitHeight
                    contentWidth: availableWidth
                    // Every gap is its own: the column adds none.
                    ColumnLayout {
                        id: previewBody
                        width: previewScroll.availableWidth
                        spacing: 0
                        Label {
                            objectName: "eq-preview-note"
                            Layout.fillWidth: true
                            text: "Review before saving. Importing does not change playback until you choose Save and enable."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.text.bodySmall
                            color: Theme.colors.onSurfaceVariant
                        }
                        Label {
                            objectName: "eq-preview-name-label"
                            Layout.topMargin: 16
                            Layout.bottomMargin: 4
                            text: "Preset Name"
                            textFormat: Text.PlainText
                            font: Theme.text.bodySmall
                            color: previewName.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                        }
                        TarloTextField {
                            id: previewName
                            objectName: "eq-preview-name"
                            Layout.fillWidth: true
                            Accessible.name: "Preset Name"
                            maximumLength: 120
                        }
                        Label {
                            objectName: "eq-preview-name-counter"
                            Layout.alignment: Qt.AlignRight
                            Layout.topMargin: 4
                            text: previewName.length + " / " + previewName.maximumLength
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurfaceVariant
                            font: Theme.text.bodySmall
                        }
                        Label {
                            visible: previewName.text.trim().length === 0
                            text: "Enter a name of 1–120 characters."
                            textFormat: Text.PlainText
                            font: Theme.text.bodySmall
                            color: Theme.colors.error
                        }
                        // Chips 8 apart with 4 between lines: the flow's
                        // spacing is the line gap, each chip brings the rest.
                        Flow {
                            objectName: "eq-preview-chips"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            spacing: 4
                            Repeater {
                                model: [preview.texts.modeLabel, preview.texts.filterCount, preview.texts.preampChip]
                                Item {
                                    required property string modelData
                                    required property int index
                                    width: chip.width + 4
                                    height: chip.height
                                    Rectangle {
                                        id: chip
                                        objectName: "eq-preview-chip-box-" + index
                                        width: chipText.implicitWidth + 16
                                        height: chipText.implicitHeight + 8
                                        radius: 8
                                        color: "transparent"
                                        border.width: 1
                                        border.color: Theme.colors.outline
                                        Label {
                                            id: chipText
                                            objectName: "eq-preview-chip-" + index
                                            anchors.centerIn: parent
                                            text: modelData
                                            textFormat: Text.PlainText
                                            font: Theme.text.labelLarge
                                            color: Theme.colors.onSurface
                                        }
                                    }
                                }
                            }
                        }
                        Label {
                            objectName: "eq-preview-source"
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            visible: text.length > 0
                            text: preview.texts.sourceLine
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font: Theme.text.bodyMedium
                            color: Theme.colors.onSurface
                        }
                        // The catalogue's address and revision: selectable, never links.
                        Repeater {
                            model: [{ name: "eq-preview-url", text: preview.texts.url },
                                    { name: "eq-preview-revision", text: preview.texts.revision }]
                            TextEdit {
                                required property var modelData
                                objectName: modelData.name
                                Layout.fillWidth: true
                                visible: modelData.text.length > 0
                                text: modelData.text
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                wrapMode: TextEdit.WrapAnywhere
                                font: Theme.text.bodySmall
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                        Label {
                            objectName: "eq-preview-notes"
                            Layout.topMargin: 8
                            visible: preview.texts.notes.length > 0
                            text: "Notes"
                            textFormat: Text.PlainText
                            font: Theme.text.titleSmall
                            color: Theme.colors.onSurface
                        }
                        Repeater {
                            model: preview.texts.notes
                            Label {
                                required property string modelData
                                required property int index
                                objectName: "eq-preview-note-" + index
                                Layout.fillWidth: true
                                Layout.topMargin: 4
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font: Theme.text.bodyMedium
                                color: Theme.colors.onSurface
                            }
                        }
                        EqResponseGraph {
                            objectName: "eq-preview-graph"
                            Layout.fillWidth: true
                            Layout.topMargin: 16
                            Layout.bottomMargin: 16
                            configuration: screen.model ? screen.model.dialogs.previewConfiguration : undefined
                            accessibleValue: preview.texts.responseValue
                        }
                        Repeater {
                            model: preview.texts.filters
                            RowLayout {
                                required property eqPreviewFilterRow modelData
                                objectName: "eq-preview-filter-" + modelData.number
                                Layout.fillWidth: true
                                Layout.topMargin: 2
                                Layout.bottomMargin: 2
                                opacity: modelData.enabled ? 1 : 0.6
                                spacing: 4
                                TabularText { Layout.preferredWidth: 28; text: modelData.number; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                                Label { Layout.fillWidth: true; Layout.preferredWidth: 3; text: modelData.type; elide: Text.ElideRight; textFormat: Text.PlainText; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                                TabularText { Layout.fillWidth: true; Layout.preferredWidth: 3; text: modelData.frequency; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                                TabularText { objectName: "eq-preview-filter-gain"; Layout.fillWidth: true; Layout.preferredWidth: 3; text: modelData.gain; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                                TabularText { Layout.fillWidth: true; Layout.preferredWidth: 2; text: modelData.q; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                                Label { objectName: "eq-preview-filter-state"; Layout.preferredWidth: 36; horizontalAlignment: Text.AlignRight; text: modelData.state; textFormat: Text.PlainText; font: Theme.text.bodyMedium; color: Theme.colors.onSurface }
                            }
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    TarloButton {
                        kind: "text"
                        objectName: "eq-preview-cancel"
                        text: "Cancel"
                        flat: true
                        onClicked: preview.reject()
                    }
                    TarloButton {
                        kind: "outlined"
                        objectName: "eq-preview-save"
                        text: "Save"
                        enabled: previewName.text.trim().length > 0
                        onClicked: if (screen.model.dialogs.previewAnswered(previewName.text, false)) preview.close()
                    }
                    TarloButton {
                        objectName: "eq-preview-save-enable"
                        text: "Save and Enable"
                        highlighted: true
                        enabled: previewName.text.trim().length > 0
                        onClicked: if (screen.model.dialogs.previewAnswered(previewName.text, true)) preview.close()
                    }
                }
            }
        }
    }

    // Delete with drafts, Edit in Advanced and Discard Changes: each answers once.
    Component {
        id: choiceDialogComponent
        TarloDialog {
            id: choiceDialog
            objectName: "eq-choice-dialog"
            property int kind: -1
            readonly property var content: kind === EqChoices.EqChoiceDialog.deleteWithDrafts
                ? { title: "Delete", text: "This preset has drafts. Save them as a new preset or discard them before deleting.",
                    second: { label: "Save as New", value: EqChoices.EqChoiceAnswer.save, name: "save" },
                    primary: { label: "Discard and Delete", value: EqChoices.EqChoiceAnswer.discard, name: "discard" } }
                : kind === EqChoices.EqChoiceDialog.editInAdvanced
                ? { title: "Edit in Advanced", text: "This preset already has an Advanced draft. Resume it or create a new preset from the current curve to keep both.",
                    second: { label: "Resume Advanced Draft", value: EqChoices.EqChoiceAnswer.resume, name: "resume" },
                    primary: { label: "Create a New Preset from This Curve", value: EqChoices.EqChoiceAnswer.copy, name: "copy" } }
                : kind === EqChoices.EqChoiceDialog.discardChanges
                ? { title: "Discard Changes", text: "Discard all mode drafts for this preset and restore its saved settings?",
                    second: null, primary: { label: "Discard Changes", value: EqChoices.EqChoiceAnswer.confirm, name: "confirm" } }
                : { title: "", text: "", second: null, primary: { label: "", value: EqChoices.EqChoiceAnswer.none, name: "" } }
            title: content.title
            modal: true
            anchors.centerIn: parent
            width: Math.min(480, screen.width - 32)
            closePolicy: Popup.CloseOnEscape
            property bool answered: false
            onOpened: answered = false
            onClosed: if (!answered) screen.model.dialogs.choiceAnswered(EqChoices.EqChoiceAnswer.none)
            function answer(value) { answered = true; screen.model.dialogs.choiceAnswered(value); close() }
            contentItem: ColumnLayout {
                spacing: 12
                Label {
                    objectName: "eq-choice-text"
                    Layout.fillWidth: true
                    text: choiceDialog.content.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurface
                }
                Flow {
                    Layout.fillWidth: true
                    layoutDirection: Qt.RightToLeft
                    spacing: 8
                    TarloButton {
                        objectName: "eq-choice-" + choiceDialog.content.primary.name
                        highlighted: true
                        text: choiceDialog.content.primary.label
                        onClicked: choiceDialog.answer(choiceDialog.content.primary.value)
                    }
                    TarloButton {
                        kind: "tonal"
                        objectName: choiceDialog.content.second ? "eq-choice-" + choiceDialog.content.second.name : ""
                        visible: choiceDialog.content.second !== null
                        text: choiceDialog.content.second ? choiceDialog.content.second.label : ""
                        onClicked: choiceDialog.answer(choiceDialog.content.second.value)
                    }
                    TarloButton {
                        kind: "text"
                        objectName: "eq-choice-cancel"
                        flat: true
                        text: "Cancel"
                        onClicked: choiceDialog.close()
                    }
                }
            }
        }
    }

    // The presets list and Output Settings as dialogs: 480 wide, 80 % high.
    Component {
        id: presetsDialogComponent
        TarloDialog {
            id: presetsDialog
            objectName: "eq-presets-dialog"
            modal: true
            anchors.centerIn: parent
            width: Math.min(480, screen.width - 32)
            height: screen.height * 0.8
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            contentItem: EqPresetsList {
                model: screen.model
                panel: false
                onCloseRequested: presetsDialog.close()
            }
        }
    }
    Component {
        id: outputDialogComponent
        TarloDialog {
            id: outputDialog
            objectName: "eq-output-dialog"
            modal: true
            anchors.centerIn: parent
            width: Math.min(480, screen.width - 32)
            height: screen.height * 0.8
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            contentItem: EqOutputSettings { model: screen.model }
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
    TarloBusyIndicator {
        anchors.centerIn: parent
        visible: screen.model !== null && screen.model.supported && !screen.model.loaded && !screen.model.loadFailed
        running: visible
    }
    TarloButton {
        kind: "text"
        objectName: "eq-load-retry"
        anchors.centerIn: parent
        visible: screen.model !== null && screen.model.supported && screen.model.loadFailed
        flat: true
        text: "Retry"
        onClicked: screen.model.reload()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        visible: screen.model !== null

        // The app bar: Back stays while the page loads, failed to load or is unsupported.
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            TarloIconButton {
                objectName: "eq-back"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                onClicked: screen.model.back()
            }
            Label {
                Layout.fillWidth: true
                text: "Equalizer"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.pixelSize: 20
                font.weight: Font.DemiBold
            }
            TarloIconButton {
                objectName: "eq-presets-toggle"
                visible: screen.ready && screen.presetsToggle
                checkable: true
                checked: screen.sidePanelShown
                enabled: !screen.numberOpen
                text: IconSet.glyph("view_sidebar")
                font.family: IconSet.family
                Accessible.name: "Presets"
                ToolTip.visible: hovered
                ToolTip.text: "Presets"
                onClicked: {
                    checked = Qt.binding(function() { return screen.sidePanelShown })
                    screen.openPresets()
                }
            }
            TarloIconButton {
                objectName: "eq-output-settings"
                visible: screen.ready
                enabled: !screen.numberOpen
                text: IconSet.glyph("settings")
                font.family: IconSet.family
                Accessible.name: "Output Settings"
                ToolTip.visible: hovered
                ToolTip.text: "Output Settings"
                onClicked: dialogs.get(outputDialogComponent).open()
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.ready

            Loader {
                id: sidePanel
                active: screen.sidePanelShown
                visible: active
                x: 0
                width: 300
                height: body.height
                enabled: !screen.numberOpen
                opacity: screen.numberOpen ? 0.5 : 1
                Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
                sourceComponent: EqPresetsList {
                    model: screen.model
                    panel: true
                    onCloseRequested: screen.model.presetsPanelOpen = false
                }
            }
            Rectangle {
                visible: screen.sidePanelShown
                x: 300
                width: 1
                height: body.height
                color: Theme.colors.outlineVariant
            }

            ColumnLayout {
                id: editorArea
                objectName: "eq-editor"
                x: screen.sidePanelShown ? 301 + 12 : 0
                width: body.width - x
                height: body.height
                spacing: 8
                readonly property bool sideBySide: screen.model !== null
                                                   && screen.model.sideBySide(screen.wide, width, height, screen.textScale)

                // The header: one row when there is room, else two.
                GridLayout {
                    id: header
                    objectName: "eq-header"
                    readonly property bool inline: screen.model !== null && screen.model.headerInline(editorArea.width, screen.textScale)
                    Layout.fillWidth: true
                    visible: !(screen.numberOpen && !editorArea.sideBySide)
                    enabled: !screen.numberOpen
                    opacity: screen.numberOpen ? 0.5 : 1
                    // Each gap is the item's own: 12 after the picker and 4
                    // after the mode selector on one row.
                    columnSpacing: 0
                    rowSpacing: 6

                    TarloButton {
                        id: picker
                        kind: "text"
                        objectName: "eq-preset-picker"
                        Layout.row: 0
                        Layout.column: 0
                        Layout.fillWidth: true
                        // Takes what is left; its wrapped title does not ask for more.
                        Layout.preferredWidth: 0
                        Layout.rightMargin: header.inline ? 12 : 4
                        flat: true
                        ToolTip.visible: hovered
                        ToolTip.text: screen.model ? screen.model.title : ""
                        onClicked: screen.openPresets()
                        contentItem: RowLayout {
                            spacing: 6
                            ColumnLayout {
                                Layout.fillWidth: true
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
                                RowLayout {
                                    spacing: 6
                                    Rectangle {
                                        objectName: "eq-status-dot"
                                        Layout.alignment: Qt.AlignTop
                                        Layout.topMargin: 4
                                        width: 8
                                        height: 8
                                        radius: 4
                                        readonly property bool filled: screen.model !== null && screen.model.statusDotFilled
                                        color: filled ? Theme.colors.primary : "transparent"
                                        border.width: 1.5
                                        border.color: Theme.colors.primary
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
                            ShellIcon { size: 18; name: "expand_more"; color: Theme.colors.onSurfaceVariant }
                        }
                    }
                    EqModeSelector {
                        id: modeSelectorInline
                        visible: header.inline
                        Layout.row: 0
                        Layout.column: 1
                        Layout.preferredWidth: Math.min(380, editorArea.width * 0.45)
                        Layout.rightMargin: 4
                        model: visible ? screen.model : null
                    }
                    TarloIconButton {
                        id: presetMenuButton
                        objectName: "eq-preset-menu"
                        Layout.row: 0
                        Layout.column: 2
                        visible: screen.model !== null && screen.model.selectedPresetKey.length > 0
                        text: IconSet.glyph("more_vert")
                        font.family: IconSet.family
                        Accessible.name: "Presets"
                        ToolTip.visible: hovered
                        ToolTip.text: "Presets"
                        onClicked: headerPresetMenu.open()
                        TarloMenu {
                            id: headerPresetMenu
                            y: presetMenuButton.height
                            Repeater {
                                model: screen.model ? screen.model.selectedPresetActions : []
                                TarloMenuItem {
                                    required property eqPresetMenuAction modelData
                                    objectName: "eq-header-action-" + modelData.name
                                    text: modelData.label
                                    onTriggered: screen.model.presetAction(screen.model.selectedPresetKey, modelData.value)
                                }
                            }
                        }
                    }
                    TarloSwitch {
                        objectName: "eq-enable"
                        Layout.row: 0
                        Layout.column: 3
                        Accessible.name: "Enable Equalizer"
                        value: screen.model !== null && screen.model.equalizerOn
                        changeHandler: function(on) { screen.model.setEqualizerOn(on) }
                    }
                    EqModeSelector {
                        visible: !header.inline
                        Layout.row: 1
                        Layout.column: 0
                        Layout.columnSpan: 4
                        Layout.fillWidth: true
                        model: visible ? screen.model : null
                    }
                }

                Repeater {
                    model: screen.model ? screen.model.notices : []
                    Rectangle {
                        required property eqNoticeRow modelData
                        Layout.fillWidth: true
                        implicitHeight: noticeRow.implicitHeight + 12
                        radius: 8
                        color: modelData.error ? Theme.colors.errorContainer : Theme.colors.surfaceContainerHigh
                        RowLayout {
                            id: noticeRow
                            anchors.fill: parent
                            anchors.margins: 6
                            ShellIcon {
                                objectName: "eq-notice-icon"
                                size: 18
                                name: modelData.error ? "error_outline" : "info_outline"
                                color: modelData.error ? Theme.colors.error : Theme.colors.onSurfaceVariant
                            }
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
                            TarloButton {
                                kind: "text"
                                visible: modelData.retry
                                objectName: "eq-retry"
                                text: "Retry"
                                flat: true
                                onClicked: screen.model.retry()
                            }
                        }
                    }
                }

                // The graph with the inspector or the number entry beside or below it.
                Item {
                    id: graphArea
                    objectName: "eq-graph-area"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property bool side: editorArea.sideBySide
                    readonly property real columnWidth: screen.model ? screen.model.sideColumnWidth(width) : 300
                    readonly property real stackedHeight: screen.model ? screen.model.stackedGraphHeight(width, height, screen.textScale, screen.model.inspector.advanced === true) : 0
                    readonly property bool stackedCompact: screen.model !== null && screen.model.stackedCompact(width, height, screen.textScale, screen.model.inspector.advanced === true)
                    readonly property real entryHeight: Math.min(numberBox.contentHeight, height * 0.6)

                    EqGraphEditor {
                        id: graphEditor
                        host: screen.model // qmllint disable type
                        x: 0
                        y: 0
                        width: graphArea.side ? graphArea.width - 16 - graphArea.columnWidth : graphArea.width
                        height: graphArea.side ? graphArea.height
                                : screen.numberOpen ? Math.max(0, graphArea.height - 12 - graphArea.entryHeight)
                                                    : graphArea.stackedHeight
                        compact: screen.numberOpen || (graphArea.side ? graphArea.height < 260 : graphArea.stackedCompact)
                    }
                    Item {
                        id: column
                        x: graphArea.side ? graphEditor.width + 16 : 0
                        y: graphArea.side ? 0 : graphEditor.height + 12
                        width: graphArea.side ? graphArea.columnWidth : graphArea.width
                        height: graphArea.height - y
                        EqBandInspector {
                            anchors.fill: parent
                            visible: !screen.numberOpen
                            model: screen.model
                            wide: graphArea.side && screen.wide
                            showPreamp: !graphEditor.toolbarShown
                        }
                        Flickable {
                            id: numberBox
                            anchors.fill: parent
                            visible: screen.numberOpen
                            clip: true
                            contentWidth: width
                            contentHeight: numberLoader.implicitHeight
                            Loader {
                                id: numberLoader
                                width: numberBox.width
                                active: screen.numberOpen
                                sourceComponent: EqNumberEditor {
                                    model: screen.model
                                    compact: graphArea.side ? graphArea.height < 260 : graphArea.height < 360
                                }
                            }
                        }
                    }
                }

                // The bar takes the column's width; it never widens the page.
                Item {
                    Layout.fillWidth: true
                    implicitHeight: actionBar.implicitHeight
                    EqActionBar {
                        id: actionBar
                        width: parent.width
                        model: screen.model
                    }
                }
            }
        }
    }
}
