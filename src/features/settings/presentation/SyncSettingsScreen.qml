import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The "Sync Settings" page over SyncSettingsViewModel: every text, shown
// and enabled state comes from the model.
Rectangle {
    id: screen
    objectName: "syncSettingsScreen"
    property SyncSettingsViewModel model: null
    signal back()
    color: Theme.colors.pageBackground

    component Line: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }

    Flickable {
        id: list
        objectName: "syncSettingsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(list.width - 48, 1040)
            x: (list.width - width) / 2
            y: 24
            spacing: 12

            RowLayout {
                Layout.fillWidth: true
                ToolButton {
                    objectName: "syncSettingsBack"
                    text: "\u2190"
                    Accessible.name: "Back"
                    onClicked: screen.back()
                }
                Label {
                    text: "Sync Settings"
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurface
                    Accessible.role: Accessible.Heading
                }
            }

            Label {
                text: "Current Sync Status"
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
            }
            Line {
                objectName: "syncStatusLine"
                text: screen.model ? screen.model.statusLine : ""
                color: Theme.colors.onSurface
            }
            Repeater {
                model: screen.model ? screen.model.notices : []
                delegate: Line {
                    required property var modelData
                    required property int index
                    objectName: "syncNotice-" + index
                    text: modelData
                }
            }
            ColumnLayout {
                objectName: "syncLastLibraryChange"
                visible: screen.model !== null && screen.model.lastLibraryChange.length > 0
                Layout.fillWidth: true
                Label { text: "Last Library Change"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                Line { text: screen.model ? screen.model.lastLibraryChange : "" }
            }

            MenuSeparator { Layout.fillWidth: true }

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Label {
                        text: "Background Sync Only on Unmetered Networks"
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurface
                    }
                    Line {
                        text: "On mobile or metered Wi-Fi, Tarlo checks for updates with a single lightweight request and waits for unmetered data before downloading catalog changes."
                    }
                }
                Switch {
                    objectName: "syncUnmeteredOnly"
                    checked: screen.model ? screen.model.unmeteredOnly : false
                    Accessible.name: "Background Sync Only on Unmetered Networks"
                    onToggled: screen.model.setUnmeteredOnly(checked)
                }
            }

            MenuSeparator { Layout.fillWidth: true }

            RowLayout {
                Layout.fillWidth: true
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: "Auto-Sync Interval"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    Line { text: "How often the library syncs automatically in the background." }
                }
                ComboBox {
                    id: interval
                    objectName: "syncIntervalSelector"
                    readonly property var options: screen.model ? screen.model.intervalOptions : []
                    model: options
                    textRole: "label"
                    valueRole: "minutes"
                    Accessible.name: "Auto-Sync Interval"
                    currentIndex: {
                        const selected = screen.model ? screen.model.selectedInterval : 60
                        for (let i = 0; i < options.length; ++i)
                            if (options[i].minutes === selected)
                                return i
                        return -1
                    }
                    onActivated: index => screen.model.chooseInterval(options[index].minutes)
                }
            }

            MenuSeparator { Layout.fillWidth: true }

            readonly property bool running: screen.model !== null && screen.model.running
            Button {
                objectName: "syncNow"
                text: "Sync Library Now"
                enabled: !column.running
                onClicked: screen.model.syncNow()
            }
            Button {
                objectName: "syncUsingMobileData"
                text: "Sync Using Mobile Data"
                visible: screen.model !== null && screen.model.offerMobileData
                onClicked: screen.model.syncOnMobileData()
            }
            Button {
                objectName: "syncRepairLibrary"
                text: column.running ? "Repairing library..." : "Repair Library"
                enabled: !column.running
                onClicked: screen.model.repair()
            }
            Line { text: "Reconcile your local library with the server. Keeps downloads, streaming cache, and artwork." }
            Button {
                objectName: "syncDiscardRepairCandidate"
                text: "Discard Repair Candidate"
                visible: screen.model !== null && screen.model.awaitingConfirmation
                enabled: !column.running
                onClicked: screen.model.discard()
            }
            Button {
                objectName: "syncCancel"
                text: "Cancel"
                visible: column.running
                onClicked: screen.model.cancel()
            }
            Button {
                objectName: "syncRetry"
                text: "Retry"
                visible: screen.model !== null && screen.model.realFailure
                enabled: !column.running
                onClicked: screen.model.retry()
            }
        }
    }
}
