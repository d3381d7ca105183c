import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The "Desktop" page over DesktopSettingsViewModel: the window mode, the
// Mini Player's keep-on-top, the sidebar and the way to the shortcuts.
Rectangle {
    id: screen
    objectName: "desktopSettingsScreen"
    property DesktopSettingsViewModel model: null
    signal back()
    color: Theme.colors.pageBackground

    component Muted: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "desktopSettingsBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                Accessible.name: "Back"
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label {
                text: "Desktop"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Heading
            }
        }

        Muted {
            objectName: "desktopSettingsUnavailable"
            visible: screen.model !== null && !screen.model.desktop
            Layout.margins: 24
            horizontalAlignment: Text.AlignHCenter
            text: "Desktop window controls are only available in the desktop app."
        }

        Flickable {
            id: list
            objectName: "desktopSettingsList"
            visible: screen.model !== null && screen.model.desktop
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 56
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar {}

            ColumnLayout {
                id: column
                width: Math.min(list.width - 16, 1040)
                x: (list.width - width) / 2
                y: 24
                spacing: 0

                TarloSectionHeader { title: "Window"; Layout.fillWidth: true; Layout.leftMargin: 16 }
                Muted {
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.bottomMargin: 12
                    text: "Choose how Tarlo behaves as a full or compact desktop window."
                }
                RowLayout {
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    spacing: 16
                    ShellIcon {
                        objectName: "desktopMiniPlayerIcon"
                        name: "picture_in_picture"
                        size: 20
                        color: Theme.colors.onSurfaceVariant
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label { text: "Mini Player"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                        Muted { text: "Use a compact, playback-focused Tarlo window." }
                    }
                    TarloButton {
                        kind: "tonal"
                        objectName: "desktopMiniPlayerButton"
                        text: screen.model ? screen.model.miniPlayerButtonText : ""
                        enabled: screen.model !== null && screen.model.miniPlayerButtonEnabled
                        onClicked: screen.model.toggleMiniPlayer()
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.topMargin: 8; implicitHeight: 1; color: Theme.colors.outlineVariant }
                TarloSwitchListTile {
                    objectName: "desktopAlwaysOnTopSwitch"
                    Layout.fillWidth: true
                    secondaryIcon: "push_pin"
                    title: "Keep Mini Player on Top"
                    subtitle: screen.model ? screen.model.alwaysOnTopSubtitle : ""
                    value: screen.model !== null && screen.model.alwaysOnTopChecked
                    changeHandler: screen.model !== null && screen.model.alwaysOnTopSupported
                                   ? (on => screen.model.setAlwaysOnTop(on)) : null
                }

                TarloSectionHeader { title: "Navigation"; Layout.fillWidth: true; Layout.topMargin: 24; Layout.leftMargin: 16 }
                Label {
                    Layout.leftMargin: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 4
                    text: "Navigation Style"
                    textFormat: Text.PlainText
                    color: Theme.colors.primary
                }
                DesktopNavbarSettings {
                    Layout.fillWidth: true
                    Layout.margins: 16
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    style: screen.model ? screen.model.navbarStyle : ""
                    onChosen: style => screen.model.chooseNavbarStyle(style)
                }
                TarloSwitchListTile {
                    objectName: "desktopNavbarAutohideSwitch"
                    Layout.fillWidth: true
                    title: "Collapse Sidebar"
                    subtitle: "When inactive, the sidebar collapses to icons. Hover it to expand."
                    value: screen.model !== null && screen.model.navbarAutohide
                    changeHandler: screen.model !== null ? (on => screen.model.setNavbarAutohide(on)) : null
                }

                TarloItemDelegate {
                    objectName: "desktopKeyboardShortcutsRow"
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    onClicked: screen.model.openShortcuts()
                    contentItem: RowLayout {
                        spacing: 16
                        ShellIcon {
                            objectName: "desktopKeyboardShortcutsIcon"
                            name: "keyboard_command_key"
                            size: 20
                            color: Theme.colors.onSurfaceVariant
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Label { text: "Keyboard Shortcuts"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                            Label {
                                text: "Customize desktop key bindings"
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                        ShellIcon { size: 18; name: "chevron_right"; color: Theme.colors.onSurfaceVariant }
                    }
                }
            }
        }
    }
}
