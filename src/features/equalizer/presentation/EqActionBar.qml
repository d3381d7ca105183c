import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The action bar: "Cancel" and "Done" while a number entry is open; else
// undo and redo, discard and save (text buttons when roomy, icons otherwise).
RowLayout {
    id: bar
    objectName: "eq-action-bar"
    property EqualizerScreenModel model: null
    readonly property bool numberOpen: model !== null && model.numberOpen
    readonly property bool roomy: model !== null && model.actionBarRoomy(width, Theme.textScale)
    spacing: 8

    TarloIconButton {
        objectName: "eq-undo"
        visible: !bar.numberOpen
        text: IconSet.glyph("undo")
        font.family: IconSet.family
        Accessible.name: "Undo"
        ToolTip.visible: hovered
        ToolTip.text: "Undo"
        enabled: bar.model !== null && bar.model.canUndo
        onClicked: bar.model.undo()
    }
    TarloIconButton {
        objectName: "eq-redo"
        visible: !bar.numberOpen
        text: IconSet.glyph("redo")
        font.family: IconSet.family
        Accessible.name: "Redo"
        ToolTip.visible: hovered
        ToolTip.text: "Redo"
        enabled: bar.model !== null && bar.model.canRedo
        onClicked: bar.model.redo()
    }
    Item { Layout.fillWidth: true }
    TarloButton {
        kind: "text"
        objectName: "eq-discard"
        visible: !bar.numberOpen && bar.model !== null && bar.model.discardShown
        flat: true
        Layout.fillWidth: bar.roomy
        Layout.preferredWidth: bar.roomy ? 90 : implicitWidth
        text: "Discard"
        iconName: bar.roomy ? "" : "close"
        display: bar.roomy ? AbstractButton.TextOnly : AbstractButton.IconOnly
        Accessible.name: "Discard Changes"
        ToolTip.visible: !bar.roomy && hovered
        ToolTip.text: "Discard Changes"
        onClicked: bar.model.discard()
    }
    TarloButton {
        objectName: "eq-save"
        visible: !bar.numberOpen && bar.model !== null && bar.model.saveLabel.length > 0
        highlighted: true
        Layout.fillWidth: bar.roomy
        Layout.preferredWidth: bar.roomy ? 180 : implicitWidth
        text: bar.model ? bar.model.saveLabel : ""
        iconName: "save"
        // Narrow: the icon alone, the label as its tooltip.
        display: bar.roomy ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
        Accessible.name: text
        ToolTip.visible: !bar.roomy && hovered
        ToolTip.text: text
        enabled: bar.model !== null && bar.model.saveEnabled
        onClicked: bar.model.saveChanges()
    }
    TarloButton {
        kind: "text"
        objectName: "eq-number-cancel"
        visible: bar.numberOpen
        flat: true
        text: "Cancel"
        onClicked: bar.model.cancelNumber()
    }
    TarloButton {
        objectName: "eq-number-done"
        visible: bar.numberOpen
        highlighted: true
        text: "Done"
        onClicked: bar.model.commitNumber()
    }
}
