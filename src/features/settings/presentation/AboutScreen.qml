import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Dialogs
import Tarlo 1.0

// The About page: identity, data usage and the update entry over the
// page's view-model. Two columns only where the model says so.
Rectangle {
    id: screen
    objectName: "aboutScreen"
    property AboutViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    property bool reducedMotion: false
    signal back()
    signal openLocation(string location)
    // The legal rows and what activating one does (an AboutLinks.AboutLegalLink).
    property list<aboutLegalRow> legalLinks
    signal legalLinkActivated(int link)
    // The licences page's entries; their texts are read only while it is
    // open, so the owner binds them to `licensesShown`.
    property list<aboutLicenseRow> licenseEntries
    readonly property bool licensesShown: licenses.active
    color: Theme.colors.pageBackground

    readonly property real sideInset: desktop ? 24 : 0
    readonly property bool wide: model !== null && model.twoColumns(desktop, width - 2 * sideInset)

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
        function onUpdateDialogRequested(dialog) {
            const shown = updateDialogComponent.createObject(screen, { model: dialog })
            shown.open() // qmllint disable type
        }
    }

    component Row3: RowLayout {
        id: row
        property string icon: ""
        property string title: ""
        property string subtitle: ""
        property string trailing: ""
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 6
        Layout.bottomMargin: 6
        spacing: 16
        ShellIcon {
            objectName: row.objectName.length > 0 ? row.objectName + "Icon" : ""
            name: row.icon
            size: 20
            color: Theme.colors.primary
            visible: row.icon.length > 0
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label { objectName: row.objectName + "Title"; text: row.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true; elide: Text.ElideRight }
            Label { objectName: row.objectName + "Subtitle"; text: row.subtitle; textFormat: Text.PlainText; visible: text.length > 0; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true; wrapMode: Text.Wrap }
        }
        Label { objectName: row.objectName + "Size"; text: row.trailing; textFormat: Text.PlainText; visible: text.length > 0; color: Theme.colors.onSurface }
    }

    // Wide: the icon at 96 beside the name; otherwise at 112 above it.
    component Identity: GridLayout {
        Layout.fillWidth: true
        columns: screen.wide ? 2 : 1
        columnSpacing: 20
        rowSpacing: 12
        TarloIcon {
            objectName: "aboutIcon"
            size: screen.wide ? 96 : 112
            accent: true
            Layout.preferredWidth: size
            Layout.preferredHeight: size
            Layout.alignment: screen.wide ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignHCenter
        }
        // Above one another the name column spans the page, so both are
        // centred on it.
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: !screen.wide
            // Its own width would cap it at the widest label.
            Layout.maximumWidth: Infinity
            Layout.alignment: screen.wide ? Qt.AlignLeft | Qt.AlignVCenter : Qt.AlignHCenter
            Label {
                text: "Tarlo"
                textFormat: Text.PlainText
                font.pixelSize: 28
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
                Layout.alignment: screen.wide ? Qt.AlignLeft : Qt.AlignHCenter
            }
            // A tap copies the version; a long press the start-up details.
            Label {
                objectName: "aboutVersion"
                text: "Version " + (screen.model ? screen.model.displayVersion : "")
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
                Layout.alignment: screen.wide ? Qt.AlignLeft : Qt.AlignHCenter
                TapHandler {
                    objectName: "about-startup-details"
                    onTapped: screen.model.copyVersion()
                    onLongPressed: screen.model.copyStartupDetails()
                }
            }
        }
    }

    component Usage: ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label {
            text: "Data Usage"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
            Layout.leftMargin: 16
            Accessible.role: Accessible.Heading
        }
        Label {
            text: "Local network usage estimates by feature and network type."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.bottomMargin: 8
        }
        Repeater {
            model: screen.model ? screen.model.usageRows : []
            delegate: Row3 {
                required property aboutUsageRow modelData
                required property int index
                objectName: "aboutUsage" + index
                icon: index === 0 ? "today" : index === 1 ? "date_range" : "calendar_month"
                title: modelData.title
                subtitle: modelData.requests
                trailing: modelData.size
            }
        }
        SettingsCollapsibleGroup {
            objectName: "aboutFeatureGroup"
            Layout.fillWidth: true
            Layout.topMargin: 8
            icon: "bar_chart"
            title: "Last 7 Days by Feature"
            content: Component {
                ColumnLayout {
                    spacing: 0
                    Repeater {
                        model: screen.model ? screen.model.featureRows : []
                        delegate: Item {
                            id: featureRow
                            required property aboutFeatureRow modelData
                            required property int index
                            Layout.fillWidth: true
                            implicitHeight: modelData.loading ? 24 : line.implicitHeight
                            TarloProgressBar {
                                visible: featureRow.modelData.loading
                                indeterminate: true
                                anchors.centerIn: parent
                                width: parent.width - 32
                            }
                            Row3 {
                                id: line
                                visible: !featureRow.modelData.loading
                                objectName: "aboutFeature" + featureRow.index
                                width: parent.width
                                title: featureRow.modelData.title
                                subtitle: featureRow.modelData.subtitle
                                trailing: featureRow.modelData.size
                            }
                        }
                    }
                }
            }
        }
        TarloItemDelegate {
            id: resetUsage
            objectName: "aboutResetUsage"
            Layout.fillWidth: true
            Layout.topMargin: 4
            text: "Reset Usage Stats"
            onClicked: resetConfirm.open()
            contentItem: RowLayout {
                spacing: 16
                ShellIcon {
                    objectName: "aboutResetUsageIcon"
                    name: "restart_alt"
                    size: 20
                    color: Theme.colors.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: resetUsage.text
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.onSurface
                }
            }
        }
    }

    component Information: ColumnLayout {
        Layout.fillWidth: true
        spacing: 0
        Label {
            text: "Information"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
            Layout.leftMargin: 16
        }
        Row3 {
            objectName: "aboutPlainVersion"
            title: "Version"
            subtitle: screen.model ? screen.model.plainVersion : ""
        }
        AboutInformationRows {
            onOpenLicenses: licenses.active = true
            onOpenLocation: location => screen.openLocation(location)
            onSaveRecentLogs: {
                logsDialog.selectedFile = logsDialog.currentFolder + "/" + screen.model.recentLogsFileName()
                logsDialog.open()
            }
            devChannel: screen.model !== null && screen.model.devChannel
            onCopyPlaybackTrace: screen.model.copyPlaybackTrace()
            onSavePlaybackTrace: {
                traceDialog.selectedFile = traceDialog.currentFolder + "/" + screen.model.playbackTraceFileName()
                traceDialog.open()
            }
        }
    }

    component Updates: ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 12
        spacing: 0
        Label {
            text: "Updates"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
            Layout.leftMargin: 16
        }
        RowLayout {
            Layout.fillWidth: true
            Row3 {
                objectName: "aboutUpdates"
                enabled: screen.model !== null && screen.model.updatesAllowed
                opacity: enabled ? 1 : 0.6
                icon: "system_update"
                title: "Check for Updates"
                subtitle: screen.model ? screen.model.updateSubtitle : ""
                TapHandler { onTapped: screen.model.checkForUpdates() }
            }
            TarloBusyIndicator {
                objectName: "aboutUpdatesChecking"
                visible: screen.model !== null && screen.model.checkingForUpdates
                implicitWidth: 20
                implicitHeight: 20
            }
            ShellIcon {
                objectName: "aboutUpdatesRefreshIcon"
                visible: screen.model !== null && !screen.model.updateKnown && !screen.model.checkingForUpdates
                name: "refresh"
                size: 18
                color: Theme.colors.onSurfaceVariant
                Layout.rightMargin: 16
            }
            TarloButton {
                objectName: "aboutUpdatesInstall"
                visible: screen.model !== null && screen.model.updateKnown && !screen.model.checkingForUpdates
                text: screen.model !== null ? screen.model.installLabel : ""
                iconName: "system_update_alt"
                iconSize: 18
                Layout.rightMargin: 16
                onClicked: screen.model.openUpdate()
            }
        }
    }

    Component {
        id: updateDialogComponent
        UpdateDownloadDialog {}
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "aboutBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "About"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Flickable {
            id: scroller
            objectName: "aboutList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: (layoutLoader.item ? layoutLoader.item.implicitHeight : 0) + 48 // qmllint disable type
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar {}

            Loader {
                id: layoutLoader
                x: screen.sideInset
                y: 24
                width: scroller.width - 2 * screen.sideInset
                sourceComponent: screen.wide ? twoColumns : oneColumn
            }
        }
    }

    // Wide: 5 parts identity and usage, 4 parts the rest, 40 apart.
    Component {
        id: twoColumns
        RowLayout {
            id: columns
            objectName: "aboutTwoColumns"
            spacing: 40
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: (columns.width - 40) * 5 / 9
                spacing: 0
                Identity {}
                Item { implicitHeight: 24 }
                Usage {}
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: (columns.width - 40) * 4 / 9
                spacing: 0
                Information {}
                Updates {}
                AboutLegalSection { links: screen.legalLinks; onLinkActivated: link => screen.legalLinkActivated(link) }
            }
        }
    }
    Component {
        id: oneColumn
        ColumnLayout {
            objectName: "aboutOneColumn"
            spacing: 0
            Identity {}
            Item { implicitHeight: 24 }
            Usage {}
            Item { implicitHeight: 12 }
            Information {}
            Updates {}
            AboutLegalSection { links: screen.legalLinks; onLinkActivated: link => screen.legalLinkActivated(link) }
        }
    }

    // The licences open as a page over this one, in its theme.
    Loader {
        id: licenses
        objectName: "aboutLicensesLoader"
        anchors.fill: parent
        active: false
        z: 10
        sourceComponent: OpenSourceLicensesPage {
            version: screen.model ? screen.model.plainVersion : ""
            entries: screen.licenseEntries
            onBack: licenses.active = false
        }
    }

    // The platform's save dialog; a cancelled one saves and says nothing.
    FileDialog {
        id: logsDialog
        objectName: "aboutRecentLogsDialog"
        title: "Save Recent Logs"
        fileMode: FileDialog.SaveFile
        nameFilters: ["Text files (*.txt)"]
        onAccepted: screen.model.saveRecentLogsTo(selectedFile)
    }

    FileDialog {
        id: traceDialog
        objectName: "aboutPlaybackTraceDialog"
        title: "Save Playback Trace"
        fileMode: FileDialog.SaveFile
        nameFilters: ["JSON files (*.json)"]
        onAccepted: screen.model.savePlaybackTraceTo(selectedFile)
    }

    ConfirmDialog {
        id: resetConfirm
        objectName: "aboutResetConfirm"
        title: "Reset Usage Stats?"
        message: "This clears local network usage totals on this device."
        confirmText: "Reset"
        destructive: true
        onConfirmed: screen.model.resetUsage()
    }
}
