import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The side rail with labels: a header (history buttons, the auto-hide
// control) and the four destinations, with the library sections under
// Library when they fit. Tiles are "railNavTile-<index>" and
// "railLibrarySection-<section>".
Item {
    id: rail
    objectName: "railSidebar"
    property AppShellState shellState: null
    property int style: AdaptiveLayout.NavbarStyle.compact
    property bool sectionsAllowed: true
    property bool scrollWhenShort: true
    property bool autohide: false
    property bool collapsible: false
    property bool collapsed: false
    property bool historyButtons: true
    readonly property bool comfortable: style === AdaptiveLayout.NavbarStyle.comfortable
    readonly property bool iconsOnly: style === AdaptiveLayout.NavbarStyle.icons
    readonly property list<shellDestination> destinations: shellState !== null ? shellState.destinations : []
    readonly property list<shellLibrarySection> sections: shellState !== null ? shellState.librarySections : []
    readonly property int selected: shellState !== null ? shellState.selectedDestination : 0
    readonly property string shownSection: shellState !== null ? shellState.shownLibrarySection : ""
    readonly property railSidebarLayout metrics: shellState !== null
        ? shellState.railLayout(entries.height, style, sectionsAllowed, sections.length, scrollWhenShort, Theme.textScale)
        : noShell
    // The rail before there is a shell state.
    property railSidebarLayout noShell
    signal destinationPicked(int index)
    signal sectionPicked(string name)

    // The rail tells the library screen whether its sections fit, after the frame.
    onMetricsChanged: Qt.callLater(function() { // qmllint disable type
        if (rail.shellState !== null && rail.metrics.sectionsFit !== rail.shellState.sectionsFit)
            rail.shellState.sectionsFit = rail.metrics.sectionsFit
    })

    // The header: in the icons style the history buttons stacked above
    // the auto-hide control; in the collapsible navbar the control 10 from
    // the edge and the history 24 after it (so the control stays in the
    // collapsed strip); otherwise the history at the start and the control
    // at the end.
    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        height: (rail.iconsOnly ? (history.visible ? history.height : 0) + toggle.height : 32) + 8

        HistoryButtons {
            id: history
            objectName: "railHistoryButtons"
            visible: rail.historyButtons
            vertical: rail.iconsOnly
            // Clipped away in the closed navbar: no focus stop, nothing to announce.
            reachable: !(rail.collapsible && rail.collapsed)
            x: rail.iconsOnly ? (header.width - width) / 2 : rail.collapsible ? toggle.x + toggle.width + 24 : 10
            y: 0
        }
        TarloTooltip {
            id: toggle
            objectName: "railAutohideControl"
            width: 32
            height: 32
            x: rail.iconsOnly ? (header.width - width) / 2 : rail.collapsible ? 10 : header.width - width - 10
            y: rail.iconsOnly && history.visible ? history.height : 0
            message: rail.autohide ? "Keep Sidebar Expanded" : "Collapse Sidebar When Inactive"
            TarloButton {
                kind: "text"
                objectName: "desktopNavbarAutohideToggle"
                width: 32
                height: 32
                padding: 0
                flat: true
                Accessible.name: rail.autohide ? "Keep Sidebar Expanded" : "Collapse Sidebar When Inactive"
                contentItem: ShellIcon {
                    name: rail.autohide ? "lock_open" : "lock"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    size: 16
                    color: Theme.colors.onSurfaceVariant
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.colors.onSurface
                    opacity: parent.down ? 0.12 : parent.hovered ? 0.09 : 0 // qmllint disable type
                }
                onClicked: rail.shellState.toggleNavbarAutohide()
            }
        }
    }

    Flickable {
        id: entries
        objectName: "railSidebarEntries"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight
        interactive: rail.metrics.scrolls
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: entries.width
            Repeater {
                model: rail.destinations
                Column {
                    id: destination
                    required property shellDestination modelData
                    required property int index
                    width: column.width
                    readonly property int destinationIndex: index
                    RailNavTile {
                        objectName: "railNavTile-" + destination.index
                        width: parent.width
                        height: rail.metrics.rowHeight
                        label: destination.modelData.label
                        icon: destination.modelData.icon
                        selectedIcon: destination.modelData.selectedIcon
                        selected: destination.index === rail.selected
                        iconsOnly: rail.iconsOnly
                        dense: rail.style === AdaptiveLayout.NavbarStyle.compact
                        collapsible: rail.collapsible
                        comfortable: rail.comfortable
                        onTapped: rail.destinationPicked(destination.index)
                    }
                    Item { width: 1; height: 12 }
                    Column {
                        width: parent.width
                        visible: destination.destinationIndex === 1 && rail.metrics.listSections
                        Repeater {
                            model: destination.destinationIndex === 1 && rail.metrics.listSections ? rail.sections : []
                            RailSubNavTile {
                                required property shellLibrarySection modelData
                                objectName: "railLibrarySection-" + modelData.name
                                width: column.width
                                label: modelData.label
                                height: rail.metrics.sectionRowHeight
                                selected: rail.selected === 1 && rail.shownSection === modelData.name
                                onTapped: rail.sectionPicked(modelData.name)
                            }
                        }
                        Item { width: 1; height: 6 }
                    }
                }
            }
        }
    }
}
