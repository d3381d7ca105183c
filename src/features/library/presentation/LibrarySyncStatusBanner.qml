import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The strip that tells what the library sync does: a running sync with its
// progress and Cancel, a failed one with its (redacted) error, Retry and
// Dismiss; nothing otherwise.
Item {
    id: strip
    property var banner: null
    readonly property bool shown: banner !== null && banner.visible
    implicitHeight: shown ? content.implicitHeight : 0
    visible: shown

    Rectangle {
        id: content
        objectName: "library-sync-status-banner"
        width: parent.width
        implicitHeight: strip.banner && strip.banner.failed ? failureRow.implicitHeight + 16
                                                            : progressColumn.implicitHeight
        color: strip.banner && strip.banner.failed
               ? Qt.tint(Theme.colors.surfaceContainer, Qt.rgba(Theme.colors.error.r, Theme.colors.error.g,
                                                               Theme.colors.error.b, 0.12))
               : Theme.colors.surfaceContainerHigh
        Accessible.role: Accessible.AlertMessage
        Accessible.name: strip.banner ? strip.banner.accessibleLabel : ""

        RowLayout {
            id: failureRow
            visible: strip.banner !== null && strip.banner.failed
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: 16
            anchors.rightMargin: 4
            spacing: 12
            ShellIcon {
                objectName: "library-sync-status-error-icon"
                name: "error"
                size: 20
                color: Theme.colors.error
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "library-sync-status-title"
                    text: strip.banner ? strip.banner.title : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                    font: Theme.text.labelLarge
                }
                Label {
                    objectName: "library-sync-status-message"
                    Layout.fillWidth: true
                    text: strip.banner ? strip.banner.message : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                    font: Theme.text.bodySmall
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            TarloButton {
                kind: "text"
                objectName: "library-sync-status-retry"
                flat: true
                text: "Retry"
                iconName: "refresh"
                onClicked: strip.banner.retry()
            }
            TarloIconButton {
                objectName: "library-sync-status-dismiss"
                flat: true
                iconName: "close"
                Accessible.name: "Dismiss"
                ToolTip.text: "Dismiss"
                ToolTip.visible: hovered
                onClicked: strip.banner.dismiss()
            }
        }

        ColumnLayout {
            id: progressColumn
            visible: strip.banner !== null && !strip.banner.failed
            width: parent.width
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 12
                Rectangle {
                    width: 28
                    height: 28
                    radius: 14
                    color: Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.12)
                    // Processed of total while album details are fetched,
                    // else spinning.
                    TarloBusyIndicator {
                        objectName: "library-sync-status-ring"
                        anchors.centerIn: parent
                        width: 18
                        height: 18
                        padding: 0
                        strokeWidth: 2
                        trackColor: Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.16)
                        value: strip.banner && strip.banner.determinate ? strip.banner.progress : -1
                        running: strip.shown && !strip.banner.failed
                    }
                }
                Label {
                    objectName: "library-sync-status-text"
                    Layout.fillWidth: true
                    text: strip.banner ? strip.banner.progressText : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                    font: Theme.text.bodySmall
                    elide: Text.ElideRight
                }
                TarloButton {
                    kind: "text"
                    objectName: "library-sync-status-cancel"
                    flat: true
                    text: "Cancel"
                    iconName: "close"
                    onClicked: strip.banner.cancel()
                }
            }
            TarloProgressBar {
                objectName: "library-sync-status-progress"
                Layout.fillWidth: true
                Layout.preferredHeight: 3
                visible: strip.banner !== null && strip.banner.showLinearProgress
                indeterminate: strip.banner !== null && !strip.banner.determinate
                value: strip.banner ? strip.banner.progress : 0
            }
        }
    }
}
