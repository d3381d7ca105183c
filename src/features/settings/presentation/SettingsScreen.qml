import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The settings hub over SettingsScreenModel: every settings page in its
// group; a tap opens the page, a row that is not enabled stays with no tap.
Rectangle {
    id: screen
    objectName: "settingsScreen"
    property SettingsScreenModel model: null
    readonly property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    // The desktop navigation bar shows icons only or is collapsed: the page
    // names itself.
    readonly property bool showsHeader: ShellScope.desktopNavigation === true
    color: Theme.colors.pageBackground

    Binding {
        target: screen.model
        when: screen.model !== null
        property: "desktop"
        value: screen.desktop
    }

    Connections {
        target: screen.model
        function onScrollToTopRequested() { screen.scrollToTop() }
    }

    // Before the list is laid out there is nothing to scroll.
    function scrollToTop() {
        if (!list.visible || list.height <= 0 || list.contentHeight <= 0)
            return
        toTop.stop()
        if (Theme.reduceMotion) {
            list.contentY = list.originY
        } else {
            toTop.from = list.contentY
            toTop.to = list.originY
            toTop.start()
        }
    }

    NumberAnimation {
        id: toTop
        objectName: "settingsScrollToTopAnimation"
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutCubic
    }

    Flickable {
        id: list
        objectName: "settingsHubList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: TarloScrollBar {}

        ColumnLayout {
            id: column
            x: 24
            y: 24
            width: list.width - 48
            spacing: 4

            ColumnLayout {
                objectName: "settingsHubHeader"
                visible: screen.showsHeader
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                spacing: 4
                TarloSectionHeader {
                    objectName: "settingsHubHeading"
                    Layout.fillWidth: true
                    title: "Settings"
                }
                Label {
                    objectName: "settingsHubHeaderSubtitle"
                    Layout.fillWidth: true
                    text: "Desktop workspace controls and app preferences"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                }
            }

            Repeater {
                model: screen.model ? screen.model.groups : []
                delegate: ColumnLayout {
                    id: group
                    required property settingsHubGroup modelData
                    objectName: "settingsGroup-" + modelData.title
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    spacing: 2
                    Label {
                        objectName: group.objectName + "Title"
                        Layout.leftMargin: 12
                        Layout.bottomMargin: 4
                        text: group.modelData.title
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.colors.onSurfaceVariant
                        Accessible.role: Accessible.Heading
                    }
                    Repeater {
                        model: group.modelData.entries
                        delegate: DesktopListRow {
                            id: row
                            required property settingsHubEntry modelData
                            objectName: "settingsEntry-" + modelData.key
                            Layout.fillWidth: true
                            title: modelData.title
                            subtitle: modelData.subtitle
                            tappable: modelData.enabled
                            opacity: modelData.enabled ? 1 : 0.6
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.title
                            leading: Component {
                                ShellIcon {
                                    name: row.modelData.icon
                                    size: 20
                                    color: Theme.colors.primary
                                }
                            }
                            trailing: Component {
                                RowLayout {
                                    spacing: 8
                                    NewFeatureTag {
                                        objectName: row.objectName + "-badge"
                                        visible: row.modelData.badge
                                        spokenLabel: "Has new options"
                                    }
                                    ShellIcon {
                                        name: "chevron_right"
                                        size: 20
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                }
                            }
                            onTapped: screen.model.open(modelData.row)
                        }
                    }
                }
            }
        }
    }
}
