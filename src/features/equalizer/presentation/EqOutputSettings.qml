import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Output Settings": automatic headroom, the output gain rows, the engine's
// reason, the legacy and storage notices, the undo of a delete, "Reset to
// Flat" and the source of the preset the curve came from.
Flickable {
    id: panel
    objectName: "eq-output-settings-panel"
    property EqualizerScreenModel model: null
    readonly property eqOutputRows rows: model ? model.outputRows : noModel
    readonly property eqSourceAttribution source: model ? model.sourceAttribution : noSource
    // What shows before there is a model: empty rows and no source.
    property eqOutputRows noModel
    property eqSourceAttribution noSource
    clip: true
    contentWidth: width
    contentHeight: column.implicitHeight + 12
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: TarloScrollBar {}

    ColumnLayout {
        id: column
        width: panel.width
        spacing: 10

        Label {
            text: "Output Settings"
            textFormat: Text.PlainText
            font.pixelSize: 18 * Theme.textScale
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }
        TarloSwitchListTile {
            objectName: "eq-auto-headroom"
            Layout.fillWidth: true
            horizontalInset: 0
            title: "Automatic Headroom"
            subtitle: "Reduce gain when the combined curve would exceed 0 dB. The authored preamp stays unchanged."
            value: panel.model !== null && panel.model.autoHeadroom
            changeHandler: function(on) { panel.model.setAutoHeadroom(on) }
        }
        Label {
            objectName: "eq-clipping-warning"
            Layout.fillWidth: true
            visible: panel.rows.clippingWarning === true
            text: "Positive gain may clip. Lower preamp or enable automatic headroom."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.error
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: outputCard.implicitHeight + 24
            radius: 12
            color: "transparent"
            border.width: 1
            border.color: Theme.colors.outlineVariant
            ColumnLayout {
                id: outputCard
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Repeater {
                    model: [
                        { name: "eq-output-preamp", label: "Preamp You Set", key: "preamp" },
                        { name: "eq-output-attenuation", label: "Automatic Attenuation", key: "attenuation" }
                    ]
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: modelData.label; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                        TabularText {
                            objectName: modelData.name
                            text: panel.rows[modelData.key] || ""
                            font.family: Theme.data ? Theme.data.fontFamily : ""
                            font.pixelSize: 14
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: "Effective Output Gain"
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: Theme.colors.onSurface
                    }
                    TabularText {
                        objectName: "eq-output-effective"
                        text: panel.rows.effective || ""
                        font.family: Theme.data ? Theme.data.fontFamily : ""
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Output gain combines your preamp with any automatic attenuation. The band curve on the graph does not include it."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Theme.textScale
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
        Label {
            objectName: "eq-output-reason"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panel.model ? panel.model.reasonText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            visible: panel.model !== null && panel.model.legacyNotice
            Label {
                objectName: "eq-legacy-notice"
                Layout.fillWidth: true
                text: panel.model ? panel.model.legacyNoticeText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
            TarloButton {
                kind: "text"
                objectName: "eq-legacy-dismiss"
                text: "Dismiss"
                flat: true
                onClicked: panel.model.dismissLegacyNotice()
            }
        }
        Label {
            objectName: "eq-storage-notice"
            Layout.fillWidth: true
            visible: text.length > 0
            text: panel.model ? panel.model.storageNotice : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
        }
        TarloButton {
            kind: "tonal"
            objectName: "eq-undo-delete"
            visible: panel.model !== null && panel.model.undoDeleteShown
            text: "Undo"
            onClicked: panel.model.undoDelete()
        }
        TarloButton {
            kind: "tonal"
            objectName: "eq-reset-flat"
            text: "Reset to Flat"
            onClicked: panel.model.resetToFlat()
        }
        ColumnLayout {
            objectName: "eq-source"
            Layout.fillWidth: true
            visible: panel.source.present
            spacing: 4
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }
            Label { text: "Source"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
            // Outside texts: selectable, never links.
            Repeater {
                model: [
                    { name: "eq-source-name", text: panel.source.source || "" },
                    { name: "eq-source-target", text: panel.source.target ? "Target: " + panel.source.target : "" },
                    { name: "eq-source-revision", text: panel.source.revision || "" },
                    { name: "eq-source-url", text: panel.source.url || "" }
                ]
                TextEdit {
                    required property var modelData
                    objectName: modelData.name
                    Layout.fillWidth: true
                    visible: modelData.text.length > 0
                    text: modelData.text
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.colors.onSurfaceVariant
                }
            }
            Label {
                Layout.fillWidth: true
                text: "Original source settings are retained with this preset. Your edits do not change its source attribution."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12 * Theme.textScale
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
}
