import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The keyboard shortcuts page. The capture decides what a key does; this
// page only hands it the keys while it records.
Rectangle {
    id: screen
    objectName: "desktopShortcutsScreen"
    property DesktopShortcutCapture model: null
    property bool desktop: true
    signal back()
    color: Theme.colors.pageBackground

    readonly property real sideInset: desktop ? 24 : 12
    // The commands' icons, by action name.
    readonly property var commandIcons: ({
        focusSearch: "manage_search", openQuickSearch: "search", toggleQueue: "queue_music", toggleNowPlaying: "web_asset",
        goHome: "home", goLibrary: "library_music", goSearch: "search", goSettings: "settings",
        playPause: "play_arrow", nextTrack: "skip_next", previousTrack: "skip_previous", refreshLibrary: "refresh",
        forceRescanLibrary: "find_replace", speedUp: "fast_forward", speedDown: "slow_motion_video", speedReset: "speed",
        navigateBack: "arrow_back", navigateForward: "arrow_forward"
    })
    readonly property real topInset: desktop ? 24 : 8

    // Every key reaches the capture first; it takes them only while recording.
    FocusScope {
        id: capture
        objectName: "desktopShortcutCapture"
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => {
            if (screen.model)
                event.accepted = screen.model.handleKey(event.key, event.modifiers, true, event.isAutoRepeat)
        }
        Keys.onReleased: event => {
            if (screen.model)
                event.accepted = screen.model.handleKey(event.key, event.modifiers, false, event.isAutoRepeat)
        }
        Keys.onShortcutOverride: event => {
            // While recording, a combination the window would take as a shortcut is ours.
            if (screen.model && screen.model.recording)
                event.accepted = true
        }

        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RowLayout {
                Layout.margins: 12
                TarloIconButton {
                    objectName: "desktopShortcutsBack"
                    visible: screen.desktop
                    focusPolicy: Qt.NoFocus
                    text: IconSet.glyph("arrow_back")
                    font.family: IconSet.family
                    ToolTip.visible: hovered
                    ToolTip.text: "Back"
                    onClicked: screen.back()
                }
                Label {
                    Layout.fillWidth: true
                    text: "Keyboard Shortcuts"
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                    color: Theme.colors.onSurface
                }
                TarloIconButton {
                    objectName: "desktopShortcutsReset"
                    focusPolicy: Qt.NoFocus
                    text: IconSet.glyph("restore")
                    font.family: IconSet.family
                    ToolTip.visible: hovered
                    ToolTip.text: "Reset to Defaults"
                    onClicked: screen.model.resetToDefaults()
                }
            }
            Flickable {
                id: scroller
                objectName: "desktopShortcutsList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: list.implicitHeight + screen.topInset + 24
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: TarloScrollBar {}

                ColumnLayout {
                    id: list
                    y: screen.topInset
                    width: Math.min(1040, scroller.width - 2 * screen.sideInset)
                    x: (scroller.width - width) / 2
                    spacing: 0

                    Label {
                        text: "Customizable"
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: Theme.colors.primary
                        Layout.bottomMargin: 8
                    }
                    Repeater {
                        model: screen.model ? screen.model.rows : []
                        delegate: ColumnLayout {
                            id: row
                            required property desktopShortcutRow modelData
                            readonly property bool capturing: row.modelData.recording
                            Layout.fillWidth: true
                            spacing: 0
                            Rectangle {
                                objectName: row.modelData.key + "Row"
                                Layout.fillWidth: true
                                implicitHeight: Math.max(56, texts.implicitHeight + 16)
                                color: row.capturing ? Qt.alpha(Theme.colors.primaryContainer, 0.25) : "transparent"
                                Behavior on color { ColorAnimation { duration: 200 } }
                                TapHandler { onTapped: screen.startRecording(row.modelData.action) }
                                // No padding of its own: the icon and the key button
                                // line up with the list's edges.
                                RowLayout {
                                    anchors.fill: parent
                                    spacing: 16
                                    ShellIcon {
                                        objectName: row.modelData.key + "Icon"
                                        name: screen.commandIcons[row.modelData.name] || "keyboard"
                                        size: 22
                                        Layout.preferredWidth: 24
                                        horizontalAlignment: Text.AlignHCenter
                                        color: Theme.colors.onSurfaceVariant
                                        Accessible.ignored: true
                                    }
                                    ColumnLayout {
                                        id: texts
                                        Layout.fillWidth: true
                                        spacing: 2
                                        Label { text: row.modelData.title; textFormat: Text.PlainText; font.pixelSize: 16; color: Theme.colors.onSurface }
                                        Label {
                                            objectName: row.modelData.key + "Subtitle"
                                            Layout.fillWidth: true
                                            text: row.modelData.subtitle
                                            textFormat: Text.PlainText
                                            wrapMode: Text.Wrap
                                            font.pixelSize: 12
                                            color: row.capturing ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                                        }
                                    }
                                    // Outlined; while capturing a 2 px edge and the text in the primary colour.
                                    TarloButton {
                                        id: keyButton
                                        kind: "outlined"
                                        objectName: row.modelData.key
                                        focusPolicy: Qt.NoFocus
                                        text: row.modelData.binding
                                        leftPadding: 12
                                        rightPadding: 12
                                        topPadding: 8
                                        bottomPadding: 8
                                        readonly property color textColor: row.capturing ? Theme.colors.primary
                                                                           : row.modelData.notSet ? Theme.colors.onSurfaceVariant
                                                                           : Theme.colors.onSurface
                                        readonly property int edgeWidth: row.capturing ? 2 : 1
                                        contentItem: Label {
                                            objectName: row.modelData.key + "Label"
                                            text: keyButton.text
                                            textFormat: Text.PlainText
                                            color: keyButton.textColor
                                            font.weight: row.capturing ? 600 : Font.Normal
                                            horizontalAlignment: Text.AlignHCenter
                                            verticalAlignment: Text.AlignVCenter
                                        }
                                        background: Rectangle {
                                            implicitHeight: 36
                                            radius: Theme.data.controlRadiusFor(height)
                                            color: "transparent"
                                            border.width: keyButton.edgeWidth
                                            border.color: row.capturing ? Theme.colors.primary : Theme.colors.outline
                                        }
                                        onClicked: screen.startRecording(row.modelData.action)
                                    }
                                }
                            }
                            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
                        }
                    }
                    Item { implicitHeight: 18 }
                    Label {
                        text: "Built-In"
                        textFormat: Text.PlainText
                        font.weight: Font.DemiBold
                        color: Theme.colors.primary
                        Layout.bottomMargin: 8
                    }
                    Repeater {
                        model: screen.model ? screen.model.builtInRows : []
                        delegate: ColumnLayout {
                            id: builtIn
                            required property desktopBuiltInShortcut modelData
                            required property int index
                            Layout.fillWidth: true
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.leftMargin: 12
                                Layout.rightMargin: 12
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 16
                                ShellIcon {
                                    name: ["play_arrow", "skip_previous", "skip_next", "close"][builtIn.index] || "keyboard"
                                    size: 22
                                    Layout.preferredWidth: 24
                                    horizontalAlignment: Text.AlignHCenter
                                    color: Theme.colors.onSurfaceVariant
                                    opacity: 0.6
                                    Accessible.ignored: true
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Label { text: builtIn.modelData.title; textFormat: Text.PlainText; font.pixelSize: 16; color: Theme.colors.onSurfaceVariant }
                                    Label {
                                        text: builtIn.modelData.description
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.7)
                                    }
                                }
                                Rectangle {
                                    objectName: "builtInShortcutKeys-" + builtIn.index
                                    radius: Theme.data.borderRadiusFor(6)
                                    color: Qt.alpha(Theme.colors.surfaceContainerHighest, 0.6)
                                    implicitWidth: keyCap.implicitWidth + 20
                                    implicitHeight: keyCap.implicitHeight + 12
                                    Label {
                                        id: keyCap
                                        anchors.centerIn: parent
                                        text: builtIn.modelData.keys
                                        textFormat: Text.PlainText
                                        font.pixelSize: 12
                                        font.weight: Font.Medium
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                }
                            }
                            Rectangle { visible: builtIn.index < 3; Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
                        }
                    }
                }
            }
        }
    }

    function startRecording(action) {
        if (!model) return
        model.startRecording(action)
        // After the frame, so the keys land in the capture.
        Qt.callLater(() => capture.forceActiveFocus()) // qmllint disable type
    }
}
