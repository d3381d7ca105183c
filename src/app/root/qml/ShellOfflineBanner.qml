import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The offline banner at the top of the content: "Offline. Retrying…" with
// Retry and Dismiss; collapsed, a slim "Offline" strip that expands again
// when tapped. Its extent (48 expanded, 24 collapsed, 0 hidden, animated)
// places the notices below it.
Item {
    id: banner
    property AppShellState shellState: null
    readonly property bool wanted: shellState !== null && shellState.offline
    readonly property bool collapsed: shellState !== null && shellState.offlineCompact
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"
    property real reveal: wanted ? 1 : 0
    property real compact: collapsed ? 1 : 0
    readonly property real extent: (48 - 24 * compact) * reveal
    Behavior on reveal { NumberAnimation { duration: Theme.reduceMotion ? 0 : 180; easing.type: Easing.OutCubic } }
    Behavior on compact { NumberAnimation { duration: Theme.reduceMotion ? 0 : 180; easing.type: Easing.OutCubic } }
    height: extent
    clip: true
    visible: reveal > 0

    Item {
        objectName: "shell-offline-banner"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 48 - 24 * banner.compact

        Rectangle {
            id: card
            objectName: "shell-offline-card"
            visible: banner.compact < 1
            opacity: 1 - banner.compact
            enabled: banner.compact === 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 4
            height: 40
            radius: Theme.data ? Theme.data.controlRadiusFor(40) : 12
            // Flat surfaces: no fill of its own, only a thin outline.
            readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
            color: flat ? "transparent" : Theme.colors.surfaceContainerHigh
            border.width: flat ? 1 : 0
            border.color: Theme.colors.outlineVariant
            Row {
                anchors.fill: parent
                anchors.leftMargin: 8
                anchors.rightMargin: 4
                spacing: 12
                Rectangle {
                    width: 32
                    height: 32
                    radius: 16
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.controlFill
                    ShellIcon {
                        anchors.centerIn: parent
                        name: "cloud_off"
                        size: 18
                        color: Theme.colors.onControlFill
                    }
                }
                MarqueeText {
                    objectName: "shell-offline-message"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 32 - 12 - 8 - retry.width - 8 - 32 - 8
                    height: implicitHeight
                    text: banner.shellState !== null ? banner.shellState.offlineMessage : ""
                    font.family: banner.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    repeatCount: 6
                    Accessible.role: Accessible.AlertMessage
                }
                TarloButton {
                    id: retry
                    objectName: "shell-offline-retry"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitHeight: 32
                    leftPadding: 12
                    rightPadding: 12
                    enabled: banner.shellState !== null && !banner.shellState.offlineRetrying
                    text: enabled ? "Retry" : ""
                    TarloBusyIndicator {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        padding: 0
                        visible: !retry.enabled
                        running: visible
                    }
                    onClicked: banner.shellState.retryOffline()
                }
                PlayerIconButton {
                    key: "shell-offline-dismiss"
                    size: 32
                    glyphSize: 18
                    icon: "close"
                    inkColor: Theme.colors.onSurfaceVariant
                    message: "Dismiss"
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: banner.shellState.dismissOfflineBanner()
                }
            }
        }

        Rectangle {
            objectName: "shell-offline-strip"
            visible: banner.compact > 0
            opacity: banner.compact
            anchors.fill: parent
            color: Theme.colors.controlFill
            Accessible.role: Accessible.Button
            Accessible.name: "Offline. Retrying…"
            Row {
                anchors.centerIn: parent
                spacing: 4
                ShellIcon {
                    name: "cloud_off"
                    size: 14
                    color: Theme.colors.onControlFill
                }
                Text {
                    text: "Offline"
                    textFormat: Text.PlainText
                    font.family: banner.fontFamily
                    font.pixelSize: 11
                    color: Theme.colors.onControlFill
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: banner.shellState.expandOfflineBanner()
            }
        }
    }
}
