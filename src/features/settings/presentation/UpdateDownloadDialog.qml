import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The update dialog over its model: one phase at a time. Only its own
// buttons close it; the notes are rich text without images or links.
Popup {
    id: dialog
    objectName: "updateDialog"
    property UpdateDownloadDialogModel model: null
    modal: true
    closePolicy: Popup.NoAutoClose
    anchors.centerIn: parent
    width: Math.min(480, parent ? parent.width - 48 : 480)
    padding: 24

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.close() }
    }
    onClosed: dialog.destroy()
    // The page or tile that made the dialog may go without closing it.
    Component.onDestruction: if (dialog.model) dialog.model.dialogDestroyed()

    background: Rectangle { color: Theme.colors.surface; radius: 16 }

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            objectName: "updateDialogTitle"
            text: dialog.model ? dialog.model.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 20
            color: Theme.colors.onSurface
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            // What the phase ended in, or a small spinner while the update
            // applies.
            readonly property int phase: dialog.model ? dialog.model.phase : UpdateDialog.DownloadPhase.confirm
            readonly property string phaseIcon: phase === UpdateDialog.DownloadPhase.done ? "check_circle"
                                              : phase === UpdateDialog.DownloadPhase.noWriteAccess ? "lock"
                                              : phase === UpdateDialog.DownloadPhase.signatureMismatch ? "warning"
                                              : phase === UpdateDialog.DownloadPhase.error ? "error"
                                              : ""
            ShellIcon {
                objectName: "updateDialogPhaseIcon"
                visible: parent.phaseIcon.length > 0
                name: parent.phaseIcon
                size: 24
                color: parent.phase === UpdateDialog.DownloadPhase.done ? Theme.colors.primary
                     : parent.phase === UpdateDialog.DownloadPhase.noWriteAccess ? Theme.colors.onSurfaceVariant
                     : Theme.colors.error
                Layout.alignment: Qt.AlignTop
            }
            TarloBusyIndicator {
                objectName: "updateDialogApplying"
                visible: parent.phase === UpdateDialog.DownloadPhase.applying
                running: visible
                implicitWidth: 20
                implicitHeight: 20
                Layout.alignment: Qt.AlignVCenter
            }
            Label {
                objectName: "updateDialogMessage"
                text: dialog.model ? dialog.model.message : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
                Layout.fillWidth: true
            }
        }
        Label {
            visible: dialog.model !== null && dialog.model.phase === UpdateDialog.DownloadPhase.confirm && dialog.model.notes.length > 0
            text: "Release Notes"
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }
        ScrollView {
            visible: dialog.model !== null && dialog.model.phase === UpdateDialog.DownloadPhase.confirm && dialog.model.notes.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(160, notesText.implicitHeight)
            clip: true
            Text {
                id: notesText
                objectName: "updateDialogNotes"
                width: dialog.availableWidth
                text: dialog.model ? dialog.model.notes : ""
                textFormat: Text.RichText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
        }
        TarloProgressBar {
            objectName: "updateDialogProgress"
            visible: dialog.model !== null && dialog.model.phase === UpdateDialog.DownloadPhase.downloading
            value: dialog.model ? dialog.model.progress : 0
            Layout.fillWidth: true
        }
        Label {
            objectName: "updateDialogPercent"
            visible: dialog.model !== null && dialog.model.phase === UpdateDialog.DownloadPhase.downloading
            text: dialog.model ? dialog.model.percentText : ""
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            Repeater {
                model: dialog.model ? dialog.model.actions : []
                delegate: TarloButton {
                    required property updateDialogButton modelData
                    kind: modelData.filled ? "filled" : "text"
                    objectName: "updateDialog-" + modelData.id
                    text: modelData.label
                    iconName: modelData.icon
                    onClicked: dialog.model.trigger(modelData.action)
                }
            }
        }
    }
}
