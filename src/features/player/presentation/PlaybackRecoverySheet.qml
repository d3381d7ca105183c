import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The sheet shown when playback cannot start: the rest of the app stays
// usable, and four ways out. `shellState` is the AppShellState.
AppModalSheet {
    id: sheet
    objectName: "playbackRecoverySheet"
    property var shellState: null
    property var model: null
    showDragHandle: true
    maximumWidth: 560
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 24
    onAboutToShow: if (model === null && shellState !== null) model = shellState.createPlaybackRecoverySheet(sheet)
    onClosed: if (shellState !== null) shellState.recoverySheetClosed()
    Connections {
        target: sheet.model
        function onCloseRequested() { sheet.close() }
    }

    contentItem: ColumnLayout {
        spacing: 0
        Text {
            Layout.fillWidth: true
            text: "Playback Unavailable"
            textFormat: Text.PlainText
            font.pixelSize: 22
            color: Theme.colors.onSurface
        }
        Item { Layout.preferredHeight: 8 }
        Text {
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            text: "You can keep browsing Tarlo. Choose a recovery action before trying playback again."
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
        }
        Item { Layout.preferredHeight: 20 }
        TarloBusyIndicator {
            objectName: "playbackRecoveryBusy"
            Layout.alignment: Qt.AlignHCenter
            visible: sheet.model !== null && sheet.model.busy
            running: visible
        }
        ColumnLayout {
            visible: sheet.model === null || !sheet.model.busy
            Layout.fillWidth: true
            spacing: 0
            TarloButton {
                objectName: "playbackRecoveryRetry"
                Layout.fillWidth: true
                text: "Retry Playback"
                onClicked: if (sheet.model !== null) sheet.model.retryPlayback()
            }
            Item { Layout.preferredHeight: 8 }
            TarloButton {
                objectName: "playbackRecoveryReset"
                kind: "outlined"
                Layout.fillWidth: true
                text: "Reset Library Cache and Retry"
                onClicked: if (sheet.model !== null) sheet.model.resetLibraryCache()
            }
            TarloButton {
                objectName: "playbackRecoverySignOutKeep"
                kind: "text"
                Layout.fillWidth: true
                text: "Sign Out (Keep Local Data)"
                onClicked: if (sheet.model !== null) sheet.model.signOutKeepingData()
            }
            TarloButton {
                objectName: "playbackRecoverySignOutClear"
                kind: "text"
                Layout.fillWidth: true
                text: "Sign Out and Clear Local Data"
                onClicked: if (sheet.model !== null) sheet.model.signOutClearingData()
            }
        }
        Item {
            visible: errorText.visible
            Layout.preferredHeight: 12
        }
        Text {
            id: errorText
            objectName: "playbackRecoveryError"
            Layout.fillWidth: true
            visible: sheet.model !== null && sheet.model.error !== ""
            wrapMode: Text.Wrap
            text: sheet.model !== null ? sheet.model.error : ""
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.error
        }
    }
}
