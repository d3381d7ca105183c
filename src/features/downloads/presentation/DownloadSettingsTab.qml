import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Settings tab of the downloads screen. While downloads are moved,
// imported or removed it shows only the progress view.
Item {
    id: tab
    objectName: "downloadSettingsTab"
    property DownloadSettingsTabModel model: null
    // rows: a list of downloadMissingEntry (a signal cannot declare a list type).
    signal openList(string title, var rows)

    Column {
        objectName: "downloadSettingsProgress"
        anchors.centerIn: parent
        visible: tab.model && tab.model.progressVisible
        spacing: 12
        TarloBusyIndicator { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        Label {
            objectName: "downloadSettingsProgressText"
            text: tab.model ? tab.model.progressText : ""
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
        }
    }

    ScrollView {
        anchors.fill: parent
        visible: tab.model && !tab.model.progressVisible
        contentWidth: availableWidth

        ColumnLayout {
            x: 16
            width: parent.width - 32
            spacing: 8

            Label { text: "Quality"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
            Label { text: "Download Quality"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
            TarloComboBox {
                objectName: "downloadQualityMode:" + (tab.model ? tab.model.qualityModeValue : "")
                Layout.fillWidth: true
                readonly property list<downloadQualityEntry> entries: tab.model ? tab.model.qualityEntries : []
                model: entries
                textRole: "label"
                currentIndex: {
                    for (let i = 0; i < entries.length; ++i)
                        if (entries[i].selected)
                            return i
                    return -1
                }
                onActivated: index => tab.model.selectQualityMode(entries[index].mode, entries[index].maxBitRate)
            }
            Label { Layout.topMargin: 12; text: "Transcode Format"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
            TarloComboBox {
                objectName: "downloadFormat:" + (tab.model ? tab.model.formatValue : "")
                Layout.fillWidth: true
                enabled: tab.model && tab.model.formatEnabled
                readonly property list<downloadFormatEntry> entries: tab.model ? tab.model.formatEntries : []
                model: entries
                textRole: "label"
                currentIndex: {
                    const chosen = tab.model ? tab.model.formatValue : ""
                    for (let i = 0; i < entries.length; ++i)
                        if (entries[i].format === chosen)
                            return i
                    return -1
                }
                onActivated: index => tab.model.selectFormat(entries[index].format)
            }
            Label { text: "Used for downloads below original quality"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant; font.pixelSize: 12 }

            ColumnLayout {
                objectName: "downloadsConcurrentTile"
                Layout.fillWidth: true
                Label { text: "Concurrent Downloads"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                Label {
                    objectName: "downloadsConcurrentText"
                    text: tab.model ? tab.model.concurrencyText : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
                TarloSlider {
                    objectName: "downloadsConcurrentSlider"
                    Layout.fillWidth: true
                    from: 1; to: 4; stepSize: 1; snapMode: Slider.SnapAlways
                    currentValue: tab.model ? tab.model.sliderValue : 2
                    valueLabel: String(Math.round(value))
                    onMoved: tab.model.dragSlider(value)
                    onPressedChanged: if (!pressed) tab.model.releaseSlider()
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }

            // The switch shows the stored value; a change goes through the
            // model, which may ask first.
            TarloSwitchListTile {
                objectName: "downloadsAutoDownloadLiked"
                Layout.fillWidth: true
                title: "Auto-Download Liked"
                subtitle: "Queue liked albums and songs for download automatically."
                value: tab.model !== null && tab.model.autoDownloadLiked
                changeHandler: on => tab.model.setAutoDownloadLiked(on)
            }
            TarloSwitchListTile {
                objectName: "downloadsCustomFolder"
                Layout.fillWidth: true
                visible: tab.model !== null && !tab.model.filesAppVisible
                title: "Custom Folder"
                subtitle: tab.model ? tab.model.customFolderText : ""
                value: tab.model !== null && tab.model.customFolderEnabled
                changeHandler: on => tab.model.setCustomFolderEnabled(on)
            }
            ColumnLayout {
                visible: tab.model && tab.model.customFolderEnabled
                Layout.fillWidth: true
                TarloItemDelegate {
                    objectName: "downloadsChooseFolder"
                    Layout.fillWidth: true
                    iconName: "folder_open"
                    text: "Choose Folder\n" + (tab.model ? tab.model.chooseFolderText : "")
                    onClicked: tab.model.chooseFolder()
                }
                TarloItemDelegate {
                    objectName: "downloadsRescanFolder"
                    Layout.fillWidth: true
                    iconName: "search"
                    text: "Rescan Existing Downloads\nImport tracks already in this folder"
                    onClicked: tab.model.rescan()
                }
                TarloItemDelegate {
                    objectName: "downloadsManualMatching"
                    Layout.fillWidth: true
                    iconName: "rule_folder"
                    enabled: tab.model && tab.model.manualMatchingEnabled
                    text: "Manual Matching\n" + (tab.model ? tab.model.manualMatchingText : "")
                    onClicked: tab.model.openManualMatching()
                    Rectangle {
                        objectName: "downloadsManualMatchingCount"
                        anchors.right: parent.right
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        width: 32; height: 24; radius: 12
                        color: tab.model && tab.model.manualMatchingEnabled ? Theme.colors.accentFill
                                                                             : Theme.colors.surfaceContainerHigh
                        Label {
                            anchors.centerIn: parent
                            text: tab.model ? tab.model.manualMatchingCount : 0
                            font.bold: true
                            color: tab.model && tab.model.manualMatchingEnabled ? Theme.colors.onAccent
                                                                                 : Theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }

            TarloBusyIndicator { visible: tab.model && tab.model.storageLoading; running: visible; Layout.alignment: Qt.AlignHCenter }
            Label {
                objectName: "downloadsStorageBytes"
                visible: tab.model && tab.model.storageVisible
                text: tab.model ? tab.model.storageBytesText : ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
            }
            Label {
                visible: tab.model && tab.model.storageVisible
                text: tab.model ? tab.model.storageCountText : ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }
            DownloadMissingSection {
                Layout.fillWidth: true
                model: tab.model ? tab.model.missing : null
                onOpenList: (title, rows) => tab.openList(title, rows)
            }
            Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }
            TarloItemDelegate {
                objectName: "downloadsRemoveAll"
                Layout.fillWidth: true
                iconName: "delete"
                text: "Remove All Downloads"
                onClicked: tab.model.askRemoveAllDownloads()
            }
        }
    }
}
