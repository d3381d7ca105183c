import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The presets list: the catalogue, import and "Save as New" on top, then
// "Custom*" while it has drafts, the user's presets and the built-in ones.
// `panel`: the side-panel form (a close button; choosing keeps it open).
Flickable {
    id: list
    objectName: panel ? "eq-presets-panel" : "eq-presets-list"
    property EqualizerScreenModel model: null
    property bool panel: false
    signal closeRequested()
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 12
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: TarloScrollBar {}

    ColumnLayout {
        id: column
        width: list.width
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "Presets"
                textFormat: Text.PlainText
                font.pixelSize: 18 * Theme.textScale
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
            }
            TarloIconButton {
                objectName: "eq-presets-close"
                visible: list.panel
                text: IconSet.glyph("close")
                font.family: IconSet.family
                Accessible.name: "Close Presets"
                ToolTip.visible: hovered
                ToolTip.text: "Close Presets"
                onClicked: list.closeRequested()
            }
        }
        TarloButton {
            objectName: "eq-autoeq"
            Layout.fillWidth: true
            text: "Find Headphones in AutoEQ"
            iconName: "headphones"
            Accessible.name: "Find Headphones in AutoEQ"
            enabled: list.model !== null && !list.model.importBusy
            onClicked: list.model.findHeadphones()
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            TarloButton {
                id: importButton
                kind: "outlined"
                objectName: "eq-import"
                text: "Import"
                iconName: "download"
                Accessible.name: "Import"
                ToolTip.visible: hovered
                ToolTip.text: "Import"
                enabled: list.model !== null && !list.model.importBusy
                onClicked: importMenu.open()
                TarloMenu {
                    id: importMenu
                    y: importButton.height
                    TarloMenuItem {
                        objectName: "eq-import-file"
                        text: "From File"
                        onTriggered: list.model.importFromFile()
                    }
                    TarloMenuItem {
                        objectName: "eq-import-paste"
                        text: "Paste Settings"
                        onTriggered: list.model.pasteSettings()
                    }
                }
            }
            TarloButton {
                kind: "outlined"
                objectName: "eq-presets-save-new"
                text: "Save as New"
                iconName: "add"
                Accessible.name: "Save as New"
                onClicked: list.model.saveAsNew()
            }
        }

        Repeater {
            model: list.model ? list.model.presetEntries : []
            ColumnLayout {
                id: entryColumn
                required property eqPresetRow modelData
                Layout.fillWidth: true
                spacing: 2
                Label {
                    visible: entryColumn.modelData.sectionStart
                    topPadding: 8
                    text: entryColumn.modelData.section
                    textFormat: Text.PlainText
                    font.pixelSize: 12 * Theme.textScale
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurfaceVariant
                }
                TarloItemDelegate {
                    id: entry
                    objectName: entryColumn.modelData.key === "custom" ? "eq-preset-custom"
                                                                        : "eq-preset-" + entryColumn.modelData.key
                    Layout.fillWidth: true
                    highlighted: entryColumn.modelData.selected
                    Accessible.name: entryColumn.modelData.title
                    onClicked: {
                        // The choice rebuilds the list: read everything first.
                        const owner = list
                        const key = entryColumn.modelData.key
                        if (!owner.panel)
                            owner.closeRequested()
                        owner.model.choosePreset(key)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        ShellIcon {
                            name: entryColumn.modelData.icon
                            size: 20
                            color: entryColumn.modelData.selected ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                objectName: "eq-preset-title"
                                Layout.fillWidth: true
                                text: entryColumn.modelData.title
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: Theme.colors.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                visible: text.length > 0
                                text: entryColumn.modelData.subtitle
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12 * Theme.textScale
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                        TarloIconButton {
                            id: menuButton
                            objectName: "eq-preset-menu-" + entryColumn.modelData.key
                            visible: entryColumn.modelData.actions.length > 0
                            text: IconSet.glyph("more_vert")
                            font.family: IconSet.family
                            Accessible.name: "Presets"
                            ToolTip.visible: hovered
                            ToolTip.text: "Presets"
                            onClicked: presetMenu.open()
                            TarloMenu {
                                id: presetMenu
                                y: menuButton.height
                                Repeater {
                                    model: entryColumn.modelData.actions
                                    TarloMenuItem {
                                        required property eqPresetMenuAction modelData
                                        objectName: "eq-preset-action-" + modelData.name
                                        text: modelData.label
                                        onTriggered: {
                                            const owner = list
                                            owner.model.presetAction(entryColumn.modelData.key, modelData.value)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
