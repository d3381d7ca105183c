import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Changelog": one release in full with every other release to choose from;
// a rail beside the release on a wide desktop body, one list otherwise.
Rectangle {
    id: screen
    objectName: "changelogScreen"
    property ChangelogScreenModel model: null
    // Without an enclosing shell, a window at least 1200 wide is a desktop.
    readonly property bool desktop: ShellScope.adaptiveContext.valid
                                    ? ShellScope.adaptiveContext.isDesktop
                                    : Window.width >= 1200
    signal back()
    color: Theme.colors.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "changelogBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                onClicked: screen.back()
            }
            Label {
                text: "Changelog"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
        Item {
            id: area
            Layout.fillWidth: true
            Layout.fillHeight: true
            readonly property bool wide: screen.model !== null && screen.model.useWideLayout(screen.desktop, width)

            Text {
                objectName: "changelogEmpty"
                anchors.centerIn: parent
                visible: screen.model === null || screen.model.empty
                text: "No Changelog Entries Yet."
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.colors.onSurfaceVariant
            }

            Loader {
                anchors.fill: parent
                active: screen.model !== null && !screen.model.empty
                sourceComponent: area.wide ? wideLayout : narrowLayout
            }
        }
    }

    Component {
        id: narrowLayout
        ListView {
            id: list
            objectName: "changelogList"
            clip: true
            model: screen.model.otherReleases
            ScrollBar.vertical: TarloScrollBar {}
            // A new focus starts at the top, also once the new release's
            // body has been laid out; the listener's own scrolling ends it.
            property bool keepAtTop: false
            onMovementStarted: keepAtTop = false
            onOriginYChanged: if (keepAtTop) positionViewAtBeginning()
            onContentHeightChanged: if (keepAtTop) positionViewAtBeginning()
            Connections {
                target: screen.model
                function onFocusChanged() {
                    list.keepAtTop = true
                    list.positionViewAtBeginning()
                }
            }
            header: ColumnLayout {
                width: list.width
                spacing: 16
                // Keyed by the focused version: a new focus makes a new body.
                Repeater {
                    model: [screen.model.focusedVersion]
                    delegate: ChangelogReleaseBody {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                        Layout.topMargin: 8
                        screenModel: screen.model
                        wide: false
                    }
                }
                TarloSectionHeader {
                    objectName: "changelogReleasesHeader"
                    visible: list.count > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 16
                    title: screen.model.sectionHeader
                    titleLineLimit: 1
                    compact: true
                }
            }
            delegate: ChangelogReleaseRow {
                required card
                required property string version
                x: 4
                width: list.width - 8
                chevron: true
                onTapped: screen.model.focus(version)
            }
            footer: Item { width: list.width; height: 24 }
        }
    }

    Component {
        id: wideLayout
        RowLayout {
            spacing: 0
            ListView {
                id: rail
                objectName: "changelogVersionRail"
                Layout.preferredWidth: 300
                Layout.fillHeight: true
                clip: true
                model: screen.model.rail
                ScrollBar.vertical: TarloScrollBar {}
                delegate: ChangelogReleaseRow {
                    required card
                    required selected
                    required property string version
                    x: 8
                    width: rail.width - 16
                    onTapped: screen.model.focus(version)
                }
            }
            Rectangle {
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                color: Theme.colors.outlineVariant
            }
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Flickable {
                    id: detail
                    objectName: "changelogDesktopDetail"
                    width: Math.min(parent.width, 920)
                    height: parent.height
                    clip: true
                    contentWidth: width
                    contentHeight: detailColumn.implicitHeight + 48
                    ScrollBar.vertical: TarloScrollBar {}
                    Connections {
                        target: screen.model
                        function onFocusChanged() { detail.contentY = 0 }
                    }
                    ColumnLayout {
                        id: detailColumn
                        x: 24
                        y: 24
                        width: detail.width - 48
                        Repeater {
                            model: [screen.model.focusedVersion]
                            delegate: ChangelogReleaseBody {
                                Layout.fillWidth: true
                                screenModel: screen.model
                                wide: true
                            }
                        }
                    }
                }
            }
        }
    }
}
