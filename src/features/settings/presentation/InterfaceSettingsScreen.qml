import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The "Home & Library" page over InterfaceSettingsViewModel. Each control
// writes one setting; the rows redraw from the settings once it is stored.
Rectangle {
    id: screen
    objectName: "interfaceSettingsScreen"
    property InterfaceSettingsViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    // A phone: not desktop and the shorter side under 600.
    readonly property bool phone: !desktop && Math.min(width, height) < 600
    property bool reducedMotion: false
    signal back()
    color: Theme.colors.pageBackground

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
    }

    readonly property real inset: desktop ? 24 : 8

    component SectionTitle: RowLayout {
        property alias text: title.text
        property bool showNew: false
        Layout.fillWidth: true
        Layout.topMargin: 16
        Layout.bottomMargin: 8
        Label {
            id: title
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
            Accessible.role: Accessible.Heading
        }
        NewFeatureTag { visible: parent.showNew }
        Item { Layout.fillWidth: true }
    }
    // A list ordered by dragging a row's handle; the list itself does not
    // scroll. A drop reports the row's old and new index (the new one
    // counted after the removal).
    component Reorderable: Item {
        id: list
        property list<interfaceOrderRow> rows
        property string keyPrefix: ""
        signal moved(int from, int to)
        signal visibilityChanged(string key, bool visible)
        Layout.fillWidth: true
        implicitHeight: stack.implicitHeight

        Column {
            id: stack
            width: list.width
            Repeater {
                id: repeater
                model: list.rows
                delegate: Item {
                    id: row
                    required property interfaceOrderRow modelData
                    required property int index
                    objectName: list.keyPrefix + modelData.key
                    readonly property bool dragging: handle.drag.active
                    // A cue as the drag starts and one as it ends, also when
                    // the drop rebuilds the rows before the drag is over.
                    property bool dragCued: false
                    function endDragCue() {
                        if (dragCued) {
                            dragCued = false
                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragEnd)
                        }
                    }
                    onDraggingChanged: {
                        if (dragging) {
                            dragCued = true
                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragStart)
                        } else {
                            endDragCue()
                        }
                    }
                    width: stack.width
                    height: line.implicitHeight
                    z: dragging ? 2 : 0
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.data.mdRadius
                        color: row.modelData.highlighted ? Qt.alpha(Theme.colors.primary, 0.22)
                                                          : row.dragging ? Theme.colors.surfaceContainerHigh : "transparent"
                        Behavior on color { ColorAnimation { duration: screen.reducedMotion ? 0 : 180 } }
                    }
                    RowLayout {
                        id: line
                        width: parent.width
                        spacing: 8
                        ShellIcon {
                            objectName: row.objectName + "-handle"
                            name: "drag_handle"
                            size: 20
                            Layout.leftMargin: 8
                            color: Theme.colors.onSurfaceVariant
                            Accessible.ignored: false
                            Accessible.name: "Drag to reorder"
                            MouseArea {
                                id: handle
                                anchors.fill: parent
                                anchors.margins: -8
                                cursorShape: Qt.SizeVerCursor
                                drag.target: row
                                drag.axis: Drag.YAxis
                                drag.minimumY: 0
                                drag.maximumY: stack.height - row.height
                                onReleased: {
                                    row.endDragCue()
                                    list.drop(row)
                                }
                                onCanceled: {
                                    row.endDragCue()
                                    stack.forceLayout()
                                }
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            spacing: 2
                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 8
                                Label {
                                    objectName: row.objectName + "-title"
                                    text: row.modelData.title
                                    textFormat: Text.PlainText
                                    color: row.modelData.visible ? Theme.colors.onSurface : Theme.colors.onSurfaceVariant
                                    opacity: row.modelData.visible ? 1 : 0.7
                                }
                                NewFeatureTag {
                                    objectName: row.objectName + "-new"
                                    visible: row.modelData.isNew
                                }
                                Item { Layout.fillWidth: true }
                            }
                            Label {
                                text: row.modelData.description
                                visible: text.length > 0
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                                font.pixelSize: 12
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                        TarloSwitch {
                            objectName: row.objectName + "-visible"
                            Layout.fillWidth: false
                            Layout.rightMargin: 8
                            value: row.modelData.visible
                            changeHandler: v => list.visibilityChanged(row.modelData.key, v)
                        }
                    }
                }
            }
        }

        // The new index: how many other rows lie above the dropped row's
        // centre.
        function drop(row) {
            const centre = row.y + row.height / 2
            let to = 0
            let top = 0
            for (let i = 0; i < repeater.count; ++i) {
                if (i === row.index)
                    continue
                const other = repeater.itemAt(i)
                if (top + other.height / 2 < centre)
                    ++to
                top += other.height
            }
            stack.forceLayout()
            if (to !== row.index)
                list.moved(row.index, to)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "interfaceSettingsBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Home & Library"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Flickable {
            id: scroller
            objectName: "interfaceSettingsList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 2 * screen.inset
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar {}

            function reveal(item) {
                const y = item.mapToItem(form, 0, 0).y + screen.inset
                const target = Math.max(0, Math.min(y - height * 0.02, contentHeight - height))
                focusScroll.stop()
                if (screen.reducedMotion) {
                    contentY = target
                } else {
                    focusScroll.from = contentY
                    focusScroll.to = target
                    focusScroll.start()
                }
            }
            NumberAnimation {
                id: focusScroll
                target: scroller
                property: "contentY"
                duration: 180
                easing.type: Easing.OutCubic
            }

            ColumnLayout {
                id: form
                y: screen.inset
                width: Math.min(1040, scroller.width - 32)
                x: (scroller.width - width) / 2
                spacing: 0

                ColumnLayout {
                    visible: screen.model !== null && screen.model.showLanguage
                    Layout.fillWidth: true
                    Label { text: "Language"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                    TarloComboBox {
                        objectName: "languageSelector"
                        enabled: false
                        model: ["System Default", "English"]
                        currentIndex: screen.model && screen.model.localeText === "English" ? 1 : 0
                    }
                    Label { text: "Language switching is disabled in this build."; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                    Item { implicitHeight: 8 }
                }

                SectionTitle { text: "Song Titles" }
                TarloSwitchListTile {
                    objectName: "keepTitleVersionVisible"
                    Layout.fillWidth: true
                    title: "Keep Song Versions Visible"
                    subtitle: "Long titles keep tags like (Remastered) or (Radio Edit) whole and shorten the name instead."
                    value: screen.model !== null && screen.model.keepTitleVersionVisible
                    changeHandler: v => screen.model.setKeepTitleVersionVisible(v)
                }

                SectionTitle { text: "Home Sections" }
                TarloSwitchListTile {
                    objectName: "homeRecommendationsAutoAdvance"
                    visible: !screen.desktop
                    Layout.fillWidth: true
                    title: "Automatically Advance Recommendations"
                    subtitle: "Move through You Might Like automatically. You can always swipe manually."
                    value: screen.model !== null && screen.model.autoAdvance
                    changeHandler: v => screen.model.setAutoAdvance(v)
                }
                ColumnLayout {
                    visible: !screen.desktop && screen.model !== null && screen.model.autoAdvance
                    Layout.leftMargin: 16
                    Label { text: "Advance Every"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    RowLayout {
                        objectName: "recommendationsIntervalSelector"
                        Repeater {
                            model: [3, 5, 8, 12]
                            delegate: TarloFilterChip {
                                required property int modelData
                                objectName: "recommendationsInterval-" + modelData
                                text: modelData + "s"
                                checkable: true
                                checked: screen.model !== null && screen.model.intervalSeconds === modelData
                                onClicked: screen.model.setIntervalSeconds(modelData)
                            }
                        }
                    }
                }
                Reorderable {
                    objectName: "homeSectionReorder"
                    keyPrefix: "home-section-"
                    rows: screen.model ? screen.model.homeSections : []
                    onMoved: (from, to) => screen.model.moveHomeSection(from, to)
                    onVisibilityChanged: (key, visible) => screen.model.setHomeSectionVisible(key, visible)
                }

                SectionTitle {
                    id: pageVisibility
                    objectName: "pageVisibilityHeading"
                    text: "Page Visibility"
                    showNew: screen.model !== null && screen.model.pageVisibilityNew
                    onYChanged: screen.reportPageVisibility()
                }
                Reorderable {
                    objectName: "libraryPageReorder"
                    keyPrefix: "library-page-"
                    rows: screen.model ? screen.model.libraryPages : []
                    onMoved: (from, to) => screen.model.moveLibraryPage(from, to)
                    onVisibilityChanged: (key, visible) => screen.model.setLibraryPageVisible(key, visible)
                }

                ColumnLayout {
                    visible: !screen.desktop && !screen.phone
                    Layout.fillWidth: true
                    SectionTitle { text: "Sidebar" }
                    DesktopNavbarSettings {
                        objectName: "interfaceNavbarStyle"
                        Layout.fillWidth: true
                        keyPrefix: "interfaceNavbarStyle-"
                        style: screen.model ? screen.model.navbarStyle : ""
                        onChosen: style => screen.model.setNavbarStyle(style)
                    }
                    TarloSwitchListTile {
                        objectName: "tabletMediumSidebarToggle"
                        Layout.fillWidth: true
                        title: "Sidebar on medium screens"
                        subtitle: "Use the sidebar instead of bottom tabs when the window is 600 to 839 points wide"
                        value: screen.model !== null && screen.model.tabletMediumSidebar
                        changeHandler: v => screen.model.setTabletMediumSidebar(v)
                    }
                }
            }
        }
    }

    // How much of the "Page Visibility" heading shows, for its New tag.
    function reportPageVisibility() {
        if (!model || !pageVisibility.showNew) return
        const top = pageVisibility.mapToItem(scroller, 0, 0).y
        const h = Math.max(1, pageVisibility.height)
        const shown = Math.max(0, Math.min(top + h, scroller.height) - Math.max(top, 0))
        model.pageVisibilityVisible(shown / h)
    }
    Connections { target: scroller; function onContentYChanged() { screen.reportPageVisibility() } }

    // Opened for the library pages: once, after the first frame.
    property bool focusDone: false
    Component.onCompleted: {
        if (model && model.focusLibraryPages && !focusDone) {
            focusDone = true
            Qt.callLater(() => { // qmllint disable type
                if (screen && pageVisibility) {
                    scroller.reveal(pageVisibility)
                    screen.model.focusScrollDone()
                }
            })
        }
        reportPageVisibility()
    }
}
