import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The changes of one release: "All Changes", tabs by kind, one section per
// kind (long fix lists folded), other platforms' changes behind a toggle,
// and the thanks.
ColumnLayout {
    id: details
    property ChangelogReleaseDetailsModel model: null
    readonly property list<changelogSection> sections: model ? model.sections : []
    readonly property changelogOtherPlatforms other: model ? model.otherPlatforms : noOther
    // What shows before there is a model: nothing of other platforms.
    property changelogOtherPlatforms noOther
    // What a change reads while a shorter list of changes takes over.
    property changelogSectionEntry noEntry
    // Only a press of a toggle animates a height: a first layout or a new
    // width settles at once.
    property bool animateHeights: false
    // About as many changes as a first screen shows below the release's head.
    readonly property int leadEntries: Math.ceil((Window.height > 0 ? Window.height : 900) / 40)
    // The later changes are made a frame's time after the first ones, so
    // that the release's head is drawn without waiting for them.
    property bool restMade: false

    Timer {
        interval: 16
        running: !details.restMade
        onTriggered: details.restMade = true
    }

    function entriesBefore(section) {
        let count = 0
        for (let i = 0; i < section; ++i)
            count += sections[i].entries.length
        return count
    }

    spacing: 12

    TarloSectionHeader {
        Layout.fillWidth: true
        title: "All Changes"
        titleLineLimit: 1
        compact: true
    }

    TarloTabBar {
        id: tabs
        objectName: "changelogTypeTabs"
        visible: details.model !== null && details.model.tabs.length > 0
        Layout.alignment: Qt.AlignLeft
        currentIndex: details.model ? details.model.currentTab : 0
        background: Item {}
        Repeater {
            model: details.model ? details.model.tabs : []
            delegate: TarloTabButton {
                required property changelogTab modelData
                required property int index
                objectName: "changelogTab" + index
                width: implicitWidth
                onClicked: details.model.selectTab(index)
                contentItem: Row {
                    spacing: 6
                    Text {
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        color: tabs.currentIndex === index ? Theme.colors.primary : Theme.colors.onSurface
                    }
                    Text {
                        text: String(modelData.count)
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                background: Rectangle {
                    color: "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 2
                        color: Theme.colors.primary
                        visible: tabs.currentIndex === index
                    }
                }
            }
        }
    }

    Repeater {
        model: details.sections
        delegate: Item {
            id: section
            required property changelogSection modelData
            required property int index
            readonly property int leadCount: Math.min(modelData.entries.length,
                                                      Math.max(0, details.leadEntries - details.entriesBefore(index)))
            readonly property int restCount: modelData.entries.length - leadCount
            function entryAt(place: int): changelogSectionEntry {
                return place < modelData.entries.length ? modelData.entries[place] : details.noEntry
            }
            objectName: modelData.key
            Layout.fillWidth: true
            implicitHeight: sectionColumn.implicitHeight
            height: implicitHeight
            clip: true
            Behavior on implicitHeight {
                enabled: details.animateHeights && !Theme.reduceMotion
                NumberAnimation {
                    duration: 180
                    easing.type: Easing.OutCubic
                    onRunningChanged: if (!running) details.animateHeights = false
                }
            }
            // Positioners, not layouts: a release lays out a hundred
            // wrapped changes, each at the width it is given.
            Column {
                id: sectionColumn
                width: parent.width
                spacing: 8
                Text {
                    objectName: "changelogSectionHeading"
                    width: parent.width
                    visible: section.modelData.heading.length > 0
                    text: section.modelData.heading
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    color: Theme.colors.onSurface
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                // The changes a first screen can show are made at once, the
                // rest after it (over several frames where the window
                // incubates): a long release holds a hundred wrapped changes.
                Repeater {
                    model: section.leadCount
                    delegate: ChangelogEntryTile {
                        required property int index
                        readonly property changelogSectionEntry entry: section.entryAt(index)
                        width: sectionColumn.width
                        text: entry.text
                        note: entry.note
                    }
                }
                Loader {
                    width: parent.width
                    active: details.restMade && section.restCount > 0
                    asynchronous: true
                    visible: status === Loader.Ready
                    sourceComponent: Column {
                        spacing: sectionColumn.spacing
                        Repeater {
                            model: section.restCount
                            delegate: ChangelogEntryTile {
                                required property int index
                                readonly property changelogSectionEntry entry: section.entryAt(section.leadCount + index)
                                width: sectionColumn.width
                                text: entry.text
                                note: entry.note
                            }
                        }
                    }
                }
                // Only a fix list long enough to fold has the button.
                Loader {
                    active: section.modelData.toggleVisible
                    visible: active
                    sourceComponent: TarloButton {
                        kind: "text"
                        objectName: "changelogToggleFixes"
                        flat: true
                        text: section.modelData.toggleText
                        onClicked: {
                            details.animateHeights = true
                            details.model.toggleFixes()
                        }
                    }
                }
            }
        }
    }

    Item {
        objectName: "changelogOtherPlatforms"
        visible: details.other.visible
        Layout.fillWidth: true
        implicitHeight: otherColumn.implicitHeight
        height: implicitHeight
        clip: true
        Behavior on implicitHeight {
            enabled: details.animateHeights && !Theme.reduceMotion
            NumberAnimation {
                duration: 180
                easing.type: Easing.OutCubic
                onRunningChanged: if (!running) details.animateHeights = false
            }
        }
        ColumnLayout {
            id: otherColumn
            width: parent.width
            spacing: 8
            TarloFilterChip {
                objectName: "changelogToggleOtherPlatforms"
                visible: details.other.toggleVisible
                flat: true
                text: details.other.toggleText
                // Qt 6.4's attached properties have no expanded state: the
                // toggle reports itself as checked while expanded.
                Accessible.checkable: true
                Accessible.checked: details.other.expanded
                Accessible.description: details.other.expanded ? "Expanded" : "Collapsed"
                onClicked: {
                    details.animateHeights = true
                    details.model.toggleOtherPlatforms()
                }
            }
            Repeater {
                model: details.other.groupsVisible ? details.other.groups : []
                delegate: ColumnLayout {
                    required property changelogPlatformGroup modelData
                    objectName: "changelogPlatformGroup-" + modelData.label
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: parent.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        color: Theme.colors.onSurfaceVariant
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    Repeater {
                        model: parent.modelData.entries
                        delegate: ChangelogEntryTile {
                            required property string modelData
                            Layout.fillWidth: true
                            text: modelData
                            muted: true
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "changelogThanks"
        visible: details.model !== null && details.model.thanks.length > 0
        Layout.fillWidth: true
        Layout.topMargin: 8
        spacing: 6
        Text {
            text: "Special Thanks"
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            color: Theme.colors.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Repeater {
            model: details.model ? details.model.thanks : []
            delegate: Text {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: Theme.colors.onSurface
            }
        }
    }
}
