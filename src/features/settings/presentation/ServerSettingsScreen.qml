import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The signed-in server's page over its view-model: connection rows, the
// plain-HTTP warning, the connection test, the second-address editor and the
// sign-out. Every text is plain: addresses and server messages never render
// as markup.
Rectangle {
    id: screen
    objectName: "serverSettingsScreen"
    property ServerSettingsViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    signal back()
    signal openLocation(string location)
    color: Theme.colors.pageBackground
    readonly property bool busy: model !== null && model.busy

    readonly property int state_: model ? model.state : ServerSettings.ServerSettingsState.loading

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
        function onOpenLocation(location) { screen.openLocation(location) }
    }

    function openSecondAddressEditor() {
        const shown = secondAddressComponent.createObject(screen)
        const form = screen.model.createSecondAddressForm(shown)
        if (!form) {
            shown.destroy()
            return
        }
        shown.form = form
        shown.addressDone.connect(() => shown.destroy())
        shown.open()
    }

    Component {
        id: secondAddressComponent
        SecondAddressDialog {}
    }

    ServerSignOutDialog {
        id: signOutDialog
        onChosen: clearLocalData => screen.model.signOut(clearLocalData)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "serverSettingsBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Server Information"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.state_ !== ServerSettings.ServerSettingsState.config
            TarloBusyIndicator { anchors.centerIn: parent; visible: screen.state_ === ServerSettings.ServerSettingsState.loading; running: visible }
            Label {
                objectName: "serverSettingsMessage"
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                visible: screen.state_ === ServerSettings.ServerSettingsState.error || screen.state_ === ServerSettings.ServerSettingsState.none
                text: screen.state_ === ServerSettings.ServerSettingsState.error ? "Could Not Load Server Settings."
                                                : "No active server session. Sign in to manage server settings."
                color: Theme.colors.onSurface
            }
        }
        Flickable {
            id: scroller
            objectName: "serverSettingsList"
            visible: screen.state_ === ServerSettings.ServerSettingsState.config
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: body.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar {}

            ColumnLayout {
                id: body
                y: 16
                width: Math.min(1040, scroller.width - 32)
                x: (scroller.width - width) / 2
                spacing: 8

                Label { text: "Server"; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                Rectangle {
                    Layout.fillWidth: true
                    radius: screen.desktop ? 0 : 12
                    color: Theme.colors.surfaceContainer
                    implicitHeight: card.implicitHeight + 24
                    ColumnLayout {
                        id: card
                        x: 16; y: 12
                        width: parent.width - 32
                        spacing: 10
                        Label { text: "Current Connection"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                        Repeater {
                            model: screen.model ? screen.model.rows : []
                            // The label in the small style, the value under it and
                            // the chips under the value.
                            delegate: ColumnLayout {
                                id: infoRow
                                required property serverInfoRow modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 4
                                Label {
                                    objectName: "serverSettingsLabel" + infoRow.index
                                    Layout.fillWidth: true
                                    text: infoRow.modelData.label
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 12
                                    color: Theme.colors.onSurfaceVariant
                                }
                                Label {
                                    objectName: "serverSettingsRow" + infoRow.index
                                    text: infoRow.modelData.value
                                    textFormat: Text.PlainText
                                    wrapMode: Text.WrapAnywhere
                                    font.pixelSize: 14
                                    color: Theme.colors.onSurface
                                    Layout.fillWidth: true
                                }
                                Flow {
                                    objectName: "serverSettingsChips" + infoRow.index
                                    Layout.fillWidth: true
                                    Layout.topMargin: 4
                                    spacing: 4
                                    visible: infoRow.modelData.chips.length > 0
                                    Repeater {
                                        model: infoRow.modelData.chips
                                        // 8 between chips, 4 between lines: the Flow keeps 4 both ways and
                                        // each chip brings 4 more after it.
                                        delegate: Item {
                                            id: chipSlot
                                            required property serverInfoChip modelData
                                            implicitWidth: addressChip.implicitWidth + 4
                                            implicitHeight: addressChip.implicitHeight
                                            Rectangle {
                                                id: addressChip
                                                objectName: "serverSettingsChip-" + chipSlot.modelData.label
                                                radius: 8
                                                implicitWidth: chipContent.implicitWidth + 16
                                                implicitHeight: chipContent.implicitHeight + 8
                                                color: chipSlot.modelData.error ? Theme.colors.errorContainer
                                                     : chipSlot.modelData.inUse ? Theme.colors.secondaryContainer : "transparent"
                                                border.width: chipSlot.modelData.error || chipSlot.modelData.inUse ? 0 : 1
                                                border.color: Theme.colors.outline
                                                readonly property color ink: chipSlot.modelData.error ? Theme.colors.onErrorContainer
                                                                           : chipSlot.modelData.inUse ? Theme.colors.onSecondaryContainer
                                                                           : Theme.colors.onSurfaceVariant
                                                Row {
                                                    id: chipContent
                                                    anchors.centerIn: parent
                                                    spacing: 4
                                                    ShellIcon {
                                                        objectName: "serverSettingsChipIcon-" + chipSlot.modelData.label
                                                        anchors.verticalCenter: parent.verticalCenter
                                                        name: chipSlot.modelData.icon
                                                        size: 16
                                                        color: addressChip.ink
                                                    }
                                                    Label {
                                                        anchors.verticalCenter: parent.verticalCenter
                                                        text: chipSlot.modelData.label
                                                        textFormat: Text.PlainText
                                                        font.pixelSize: 12
                                                        color: addressChip.ink
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        TarloButton {
                            kind: "text"
                            objectName: "serverSettingsSecondAddress"
                            flat: true
                            implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
                            text: screen.model ? screen.model.secondAddressText : ""
                            enabled: !screen.busy
                            onClicked: screen.openSecondAddressEditor()
                        }
                    }
                }
                RowLayout {
                    visible: warningText.text.length > 0
                    Layout.fillWidth: true
                    spacing: 8
                    ShellIcon { name: "lock_open"; size: 14; color: Theme.colors.error; Layout.alignment: Qt.AlignTop }
                    Label {
                        id: warningText
                        objectName: "serverSettingsHttpWarning"
                        text: screen.model ? screen.model.httpWarning : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.colors.error
                        Layout.fillWidth: true
                    }
                }
                Rectangle {
                    visible: screen.desktop
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    implicitHeight: 1
                    color: Theme.colors.outlineVariant
                }
                // Side by side on the desktop (one under the other when too
                // narrow for both), stacked otherwise.
                GridLayout {
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    columns: screen.desktop && body.width >= 480 ? 2 : 1
                    columnSpacing: 12
                    rowSpacing: 12
                    TarloButton {
                        objectName: "serverSettingsTest"
                        tonal: true
                        enabled: screen.model !== null && !screen.busy
                        Layout.fillWidth: !screen.desktop
                        text: screen.model && screen.model.testing ? "" : "Test Connection"
                        TarloBusyIndicator {
                            anchors.centerIn: parent
                            width: 18; height: 18
                            visible: screen.model !== null && screen.model.testing
                            running: visible
                        }
                        onClicked: screen.model.testConnection()
                    }
                    TarloButton {
                        id: signOutButton
                        objectName: "serverSettingsSignOut"
                        destructive: true
                        enabled: screen.model !== null && !screen.busy
                        Layout.fillWidth: !screen.desktop
                        readonly property bool running: screen.model !== null && screen.model.signingOut
                        text: running ? "" : "Sign Out"
                        implicitWidth: running ? progressRow.implicitWidth + 40 : implicitContentWidth + leftPadding + rightPadding
                        RowLayout {
                            id: progressRow
                            anchors.centerIn: parent
                            visible: signOutButton.running
                            spacing: 8
                            TarloBusyIndicator { implicitWidth: 18; implicitHeight: 18; running: signOutButton.running }
                            Label {
                                objectName: "serverSettingsSignOutProgress"
                                text: screen.model ? screen.model.signOutLabel : ""
                                textFormat: Text.PlainText
                                visible: text.length > 0
                                color: Theme.colors.onSurface
                            }
                        }
                        onClicked: signOutDialog.open()
                    }
                }
            }
        }
    }
}
