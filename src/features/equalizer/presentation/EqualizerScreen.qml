import QtQuick
import QtQuick.Controls.Basic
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
