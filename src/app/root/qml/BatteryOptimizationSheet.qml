import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The one-time tip that asks to exempt the app from the system's battery
// optimisation. "Open Settings" closes it with true; "Later", Escape, a
// press outside or a drag close it with nothing.
AppModalSheet {
    id: sheet
    objectName: "batteryOptimizationSheet"
    showDragHandle: true
    isScrollControlled: true

    contentItem: ColumnLayout {
        spacing: 0
        Item {
            Layout.fillWidth: true
            implicitHeight: column.implicitHeight + 24
            ColumnLayout {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 12
                Rectangle {
                    objectName: "batteryTipIconTile"
                    implicitWidth: 52
                    implicitHeight: 52
                    radius: Theme.data ? Theme.data.mdRadius : 12
                    color: Qt.alpha(Theme.colors.primary, 0.12)
                    ShellIcon {
                        objectName: "batteryTipIcon"
                        anchors.centerIn: parent
                        name: "battery_saver"
                        size: 28
                        color: Theme.colors.primary
                    }
                }
                Text {
                    objectName: "batteryTipTitle"
                    Layout.fillWidth: true
                    text: "Keep Background Sync Alive"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: Theme.colors.onSurface
                }
                Text {
                    objectName: "batteryTipText"
                    Layout.fillWidth: true
                    text: "Battery optimization is still enabled for Tarlo. Disabling it helps background sync finish reliably without the system shutting the app down early."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    font.pixelSize: 14
                    color: Theme.colors.onSurface
                }
                Text {
                    objectName: "batteryTipNote"
                    Layout.fillWidth: true
                    text: "Recommended if you rely on automatic library scans."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    font.pixelSize: 13
                    color: Theme.colors.onSurfaceVariant
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    spacing: 12
                    TarloButton {
                        objectName: "batteryTipLater"
                        // Two equal halves.
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        kind: "outlined"
                        text: "Later"
                        onClicked: sheet.closeWith(undefined)
                    }
                    TarloButton {
                        objectName: "batteryTipOpenSettings"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        text: "Open Settings"
                        iconName: "open_in_new"
                        onClicked: sheet.closeWith(true)
                    }
                }
            }
        }
    }
}
