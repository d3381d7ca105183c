import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The "Sync Settings" page over SyncSettingsViewModel: every text, shown
// and enabled state comes from the model. On the desktop the cards are flat
// and divided by lines; elsewhere they are raised and 12 apart.
Rectangle {
    id: screen
    objectName: "syncSettingsScreen"
    property SyncSettingsViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    signal back()
    color: Theme.colors.pageBackground

    Binding {
        target: screen.model
        when: screen.model !== null
        property: "desktop"
        value: screen.desktop
    }

    component Line: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }
    component Heading: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
        Accessible.role: Accessible.Heading
    }
    // A card: flat and square on the desktop, raised and rounded elsewhere.
    component Card: Rectangle {
        id: card
        default property alias content: body.data
        // The divider above it on the desktop.
        property bool divided: true
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight + 32 + (rule.visible ? rule.height : 0)
        color: screen.desktop ? "transparent" : Theme.colors.surfaceContainerLow
        radius: screen.desktop ? 0 : Theme.data.mdRadius
        border.width: screen.desktop ? 0 : 1
        border.color: Theme.colors.outlineVariant
        Rectangle {
            id: rule
            visible: screen.desktop && card.divided
            width: parent.width
            height: 1
            color: Theme.colors.outlineVariant
        }
        ColumnLayout {
            id: body
            x: 16
            y: 16 + (rule.visible ? rule.height : 0)
            width: card.width - 32
            spacing: 6
        }
    }

    Flickable {
        id: list
        objectName: "syncSettingsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: TarloScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(list.width - 48, 1040)
            x: (list.width - width) / 2
            y: 24
            spacing: screen.desktop ? 0 : 12
            readonly property bool running: screen.model !== null && screen.model.running

            RowLayout {
                Layout.fillWidth: true
                Layout.bottomMargin: screen.desktop ? 12 : 0
                TarloIconButton {
                    objectName: "syncSettingsBack"
                    visible: screen.desktop
                    text: IconSet.glyph("arrow_back")
                    font.family: IconSet.family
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

            Card {
                objectName: "syncStatusCard"
                divided: false
                Heading { text: "Current Sync Status" }
                Line {
                    objectName: "syncStatusLine"
                    text: screen.model ? screen.model.statusLine : ""
                    color: Theme.colors.onSurface
                }
                Repeater {
                    model: screen.model ? screen.model.notices : []
                    delegate: Line {
                        required property syncSettingsLine modelData
                        objectName: modelData.key
                        text: modelData.value
                    }
                }
                Repeater {
                    model: screen.model && !screen.desktop ? screen.model.planLines : []
                    delegate: Line {
                        required property syncSettingsLine modelData
                        objectName: modelData.key
                        text: modelData.value
                    }
                }
                // The desktop metrics panel: no space without a tile. The
                // tiles are sized from the panel's width, so the panel takes
                // its width from the card alone and only its height from them.
                Item {
                    id: metrics
                    objectName: "syncMetricsPanel"
                    readonly property list<syncSettingsLine> tiles: screen.model && screen.desktop ? screen.model.metricTiles : []
                    readonly property real tileWidth: screen.model ? screen.model.metricTileWidth(width) : 0
                    visible: tiles.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: visible ? 16 : 0
                    implicitWidth: 0
                    implicitHeight: visible ? metricGrid.implicitHeight : 0
                    Grid {
                        id: metricGrid
                        width: parent.width
                        columns: screen.model ? screen.model.metricColumns(metrics.width) : 2
                        columnSpacing: 24
                        rowSpacing: 16
                        Repeater {
                            model: metrics.tiles
                            delegate: Column {
                                required property syncSettingsLine modelData
                                objectName: modelData.key
                                width: Math.max(0, metrics.tileWidth)
                                spacing: 2
                                Label {
                                    width: parent.width
                                    text: modelData.label
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.colors.onSurfaceVariant
                                }
                                Label {
                                    objectName: modelData.key + "-value"
                                    width: parent.width
                                    text: modelData.value
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    color: Theme.colors.onSurface
                                }
                            }
                        }
                    }
                }
                Repeater {
                    model: screen.model ? screen.model.runLines : []
                    delegate: Line {
                        required property syncSettingsLine modelData
                        objectName: modelData.key
                        text: modelData.value
                    }
                }
                ColumnLayout {
                    objectName: "syncLastLibraryChange"
                    visible: screen.model !== null && screen.model.lastLibraryChange.length > 0
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    Label { text: "Last Library Change"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    Line { objectName: "syncLastLibraryChangeText"; text: screen.model ? screen.model.lastLibraryChange : "" }
                    Line { objectName: "syncLastLibraryChangeTime"; text: screen.model ? screen.model.lastLibraryChangeTime : "" }
                }
            }

            Card {
                objectName: "syncTimesCard"
                Repeater {
                    model: screen.model ? screen.model.timeRows : []
                    delegate: RowLayout {
                        required property syncSettingsLine modelData
                        objectName: modelData.key
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: modelData.label
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurface
                        }
                        Label {
                            objectName: modelData.key + "-value"
                            text: modelData.value
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                }
            }

            Card {
                objectName: "syncUnmeteredCard"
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
                    TarloSwitch {
                        objectName: "syncUnmeteredOnly"
                        value: screen.model ? screen.model.unmeteredOnly : false
                        changeHandler: screen.model ? function(on) { screen.model.setUnmeteredOnly(on) } : null
                        Accessible.name: "Background Sync Only on Unmetered Networks"
                    }
                }
            }

            Card {
                objectName: "syncIntervalCard"
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label { text: "Auto-Sync Interval"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                        Line { text: "How often the library syncs automatically in the background." }
                    }
                    TarloComboBox {
                        id: interval
                        objectName: "syncIntervalSelector"
                        // As wide as its longest label, whatever is chosen,
                        // and never squeezed by the text beside it.
                        implicitContentWidthPolicy: ComboBox.WidestText
                        Layout.minimumWidth: implicitWidth
                        readonly property list<syncIntervalOption> options: screen.model ? screen.model.intervalOptions : []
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
            }

            Card {
                objectName: "syncActionsCard"
                TarloButton {
                    kind: "tonal"
                    objectName: "syncNow"
                    text: "Sync Library Now"
                    enabled: !column.running
                    onClicked: screen.model.syncNow()
                }
                TarloButton {
                    kind: "tonal"
                    objectName: "syncUsingMobileData"
                    text: "Sync Using Mobile Data"
                    visible: screen.model !== null && screen.model.offerMobileData
                    onClicked: screen.model.syncOnMobileData()
                }
                TarloButton {
                    kind: "tonal"
                    objectName: "syncRepairLibrary"
                    text: column.running ? "Repairing library..." : "Repair Library"
                    enabled: !column.running
                    onClicked: screen.model.repair()
                }
                Line { text: "Reconcile your local library with the server. Keeps downloads, streaming cache, and artwork." }
                TarloButton {
                    kind: "tonal"
                    objectName: "syncDiscardRepairCandidate"
                    text: "Discard Repair Candidate"
                    visible: screen.model !== null && screen.model.awaitingConfirmation
                    enabled: !column.running
                    onClicked: screen.model.discard()
                }
                TarloButton {
                    kind: "tonal"
                    objectName: "syncCancel"
                    text: "Cancel"
                    visible: column.running
                    onClicked: screen.model.cancel()
                }
                TarloButton {
                    kind: "tonal"
                    objectName: "syncRetry"
                    text: "Retry"
                    visible: screen.model !== null && screen.model.realFailure
                    enabled: !column.running
                    onClicked: screen.model.retry()
                }
            }
        }
    }
}
