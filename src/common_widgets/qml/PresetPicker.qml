import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarlo 1.0

// Choose one of the host's named presets, see when the values no longer
// match one (its name with an asterisk), go back to it, and save, update,
// rename or delete presets from the actions menu. `picker` is the host's
// C++ PresetPickerModel; every control is keyed by its key prefix.
Item {
    id: root
    property PresetPickerModel picker: null
    // The user's text scale, counted from 1 to 2 for the discard form.
    property real textScale: Theme.textScale
    readonly property string prefix: picker ? picker.keyPrefix : ""
    readonly property presetPickerTexts labels: picker ? picker.labels : noLabels
    // What shows before there is a picker: no texts.
    property presetPickerTexts noLabels
    readonly property bool discardAsText: picker ? picker.discardAsTextButton(width, textScale) : true
    readonly property int lineCount: picker ? picker.dropdownLineCount(measure.lineCount) : 1

    implicitHeight: Math.max(56, dropdown.implicitHeight)

    component PlainLabel: Text {
        textFormat: Text.PlainText
        color: Theme.colors.onSurface
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }

    // The selected label laid out at the dropdown's width less 120.
    Text {
        id: measure
        visible: false
        width: Math.max(1, dropdown.width - 120)
        text: root.picker ? root.picker.selectedLabel : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        // Body large at the user's text scale, as the field draws it.
        font: Theme.text.bodyLarge
    }
    // One line of it, and one line at the unscaled size: the field grows by
    // what the text scale adds.
    Text { id: lineProbe; visible: false; text: "Ag"; textFormat: Text.PlainText; font: Theme.text.bodyLarge }
    Text {
        id: unscaledLineProbe
        visible: false
        text: "Ag"
        textFormat: Text.PlainText
        font.family: Theme.text.bodyLarge.family
        font.pixelSize: 16
    }
    // The field label over it grows with the text scale too.
    Text { id: labelProbe; visible: false; text: "Ag"; textFormat: Text.PlainText; font: Theme.text.bodySmall }
    Text {
        id: unscaledLabelProbe
        visible: false
        text: "Ag"
        textFormat: Text.PlainText
        font.family: Theme.text.bodySmall.family
        font.pixelSize: 12
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        TarloComboBox {
            id: dropdown
            objectName: root.prefix + "Dropdown"
            Layout.fillWidth: true
            enabled: root.picker !== null && root.picker.enabled
            model: root.picker ? root.picker.dropdownItems : []
            textRole: "label"
            valueRole: "value"
            currentIndex: root.picker ? root.picker.selectedIndex : -1
            implicitHeight: 40 + (root.lineCount - 1) * lineProbe.implicitHeight
                            + Math.max(0, lineProbe.implicitHeight - unscaledLineProbe.implicitHeight)
                            + Math.max(0, labelProbe.implicitHeight - unscaledLabelProbe.implicitHeight)
            popup.height: Math.min(320, popup.contentItem.implicitHeight + 16)
            onActivated: index => {
                const item = root.picker.dropdownItems[index]
                // Back to what the host says is selected; the host rebuilds on a change.
                currentIndex = Qt.binding(() => root.picker ? root.picker.selectedIndex : -1)
                if (item && item.enabled)
                    root.picker.choose(item.value)
            }
            contentItem: Column {
                leftPadding: 12
                PlainLabel {
                    objectName: root.prefix + "DropdownFieldLabel"
                    text: root.labels.fieldLabel
                    font: Theme.text.bodySmall
                    color: Theme.colors.onSurfaceVariant
                }
                Row {
                    spacing: 8
                    ShellIcon {
                        name: dropdown.currentIndex >= 0 && root.picker ? root.picker.dropdownItems[dropdown.currentIndex].icon : ""
                        size: 20
                    }
                    PlainLabel {
                        objectName: root.prefix + "DropdownText"
                        width: dropdown.width - 80
                        text: dropdown.displayText
                        // The style the line count was measured in.
                        font: Theme.text.bodyLarge
                        wrapMode: Text.Wrap
                        maximumLineCount: root.lineCount
                    }
                }
            }
            delegate: TarloItemDelegate {
                required property presetDropdownItem modelData
                required property int index
                objectName: root.prefix + "Option-" + modelData.value
                width: dropdown.width
                enabled: modelData.enabled
                highlighted: dropdown.highlightedIndex === index
                contentItem: Row {
                    spacing: 8
                    ShellIcon { name: modelData.icon; size: 20 }
                    PlainLabel {
                        width: dropdown.width - 100
                        text: modelData.label
                        opacity: modelData.enabled ? 1 : 0.38
                    }
                    TarloTooltip {
                        visible: !modelData.enabled
                        message: modelData.disabledTooltip
                        width: 18; height: 18
                        ShellIcon { objectName: "presetBlockedMark"; name: "block"; size: 18 }
                    }
                }
            }
        }

        Loader {
            active: root.picker !== null && root.picker.dirty
            visible: active
            sourceComponent: root.discardAsText ? discardText : discardIcon
        }
        Component {
            id: discardText
            TarloButton {
                kind: "text"
                objectName: root.prefix + "Discard"
                property bool textForm: true
                flat: true
                contentItem: PlainLabel { text: root.labels.discard; color: Theme.colors.primary }
                onClicked: discardConfirmation.open()
            }
        }
        Component {
            id: discardIcon
            TarloTooltip {
                message: root.labels.discardChanges
                TarloIconButton {
                    objectName: root.prefix + "Discard"
                    property bool textForm: false
                    text: IconSet.glyph("restore")
                    font.family: IconSet.family
                    Accessible.name: root.labels.discardChanges
                    onClicked: discardConfirmation.open()
                }
            }
        }

        Item { implicitWidth: 4 }

        TarloTooltip {
            message: root.labels.actionsTooltip
            TarloIconButton {
                id: actionsButton
                objectName: root.prefix + "Actions"
                enabled: root.picker !== null && root.picker.enabled
                text: IconSet.glyph("more_vert")
                font.family: IconSet.family
                Accessible.name: root.labels.actionsTooltip
                onClicked: actionsMenu.visible ? actionsMenu.close() : actionsMenu.popup(actionsButton, 0, actionsButton.height)
            }
        }
    }

    TarloMenu {
        id: actionsMenu
        objectName: root.prefix + "ActionsMenu"
        Repeater {
            model: root.picker ? root.picker.menuItems : []
            TarloMenuItem {
                required property presetMenuItem modelData
                objectName: modelData.key
                property string entryId: modelData.entryId
                text: modelData.label
                maximumLabelWidth: 260
                iconName: modelData.action === PresetPickerActions.PresetMenuAction.saveNew ? "add"
                        : modelData.action === PresetPickerActions.PresetMenuAction.update ? "save"
                        : modelData.action === PresetPickerActions.PresetMenuAction.rename ? "edit" : "delete"
                onTriggered: {
                    const item = modelData
                    if (item.action === PresetPickerActions.PresetMenuAction.saveNew) {
                        nameDialog.renaming = false
                        nameDialog.open()
                    } else if (item.action === PresetPickerActions.PresetMenuAction.update) {
                        root.picker.update(item.entryId)
                    } else if (item.action === PresetPickerActions.PresetMenuAction.rename) {
                        nameDialog.renaming = true
                        nameDialog.open()
                    } else {
                        deleteConfirmation.entryId = item.entryId
                        deleteConfirmation.open()
                    }
                }
            }
        }
    }

    TextEntryDialog {
        id: nameDialog
        objectName: root.prefix + "NameDialog"
        property bool renaming: false
        parent: T.Overlay.overlay
        title: renaming ? root.labels.rename : root.labels.saveNew
        initialText: renaming && root.picker ? root.picker.renameInitialText : ""
        label: root.labels.nameLabel
        confirmLabel: root.labels.save
        cancelLabel: root.labels.cancel
        fieldKey: root.prefix + "NameInput"
        entryState: root.picker ? (renaming ? root.picker.renameEntry : root.picker.saveNewEntry) : null
    }

    ConfirmDialog {
        id: deleteConfirmation
        objectName: root.prefix + "DeleteDialog"
        parent: T.Overlay.overlay
        property string entryId: ""
        message: root.picker ? root.picker.deleteConfirmText(entryId) : ""
        messageLineLimit: 3
        cancelLabel: root.labels.cancel
        confirmText: root.labels.deleteLabel
        confirmKey: root.prefix + "DeleteConfirm"
        onConfirmed: if (root.picker) root.picker.confirmDelete(entryId)
    }

    ConfirmDialog {
        id: discardConfirmation
        objectName: root.prefix + "DiscardDialog"
        parent: T.Overlay.overlay
        cancelLabel: root.labels.cancel
        title: root.labels.discardChanges
        message: root.picker ? root.picker.discardConfirmText : ""
        confirmText: root.labels.discardChanges
        confirmKey: root.prefix + "DiscardConfirm"
        onConfirmed: if (root.picker) root.picker.confirmDiscard()
    }
}
