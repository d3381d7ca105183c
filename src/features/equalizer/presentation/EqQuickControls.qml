import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The compact equalizer controls: the failure row with "Retry", the
// response thumbnail that opens the equalizer, and the preset menu. While
// the state has no value: a progress indicator, or the unavailable text
// with "Retry" when the load failed. `model` is an EqQuickControlsModel;
// `layout` is "inline" (the card) or "panel" (the quick panel).
Item {
    id: controls
    objectName: "eq-quick-controls"
    property var model: null
    property string layout: "inline"
    // The open action (the model's own when none).
    property var openAction: null
    function open() {
        if (controls.openAction !== null)
            controls.openAction() // qmllint disable type
        else if (controls.model !== null)
            controls.model.openEqualizer()
    }
    readonly property bool ready: model !== null && model.status === EqQuickControlsModel.Status.ready
    implicitHeight: ready ? column.implicitHeight : 96

    Item {
        objectName: "eq-quick-unavailable"
        visible: !controls.ready
        anchors.left: parent.left
        anchors.right: parent.right
        height: 96
        TarloBusyIndicator {
            anchors.centerIn: parent
            visible: controls.model === null || controls.model.status === EqQuickControlsModel.Status.loading
            running: visible
        }
        Column {
            anchors.centerIn: parent
            visible: controls.model !== null && controls.model.status === EqQuickControlsModel.Status.failed
            spacing: 4
            Text {
                objectName: "eq-quick-unavailable-text"
                anchors.horizontalCenter: parent.horizontalCenter
                text: controls.model !== null ? controls.model.unavailableText : ""
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.onSurfaceVariant
            }
            TarloButton {
                kind: "text"
                objectName: "eq-quick-reload"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: "Retry"
                onClicked: controls.model.reload()
            }
        }
    }

    Column {
        id: column
        visible: controls.ready
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        Row {
            objectName: "eq-quick-failure"
            visible: controls.ready && controls.model.failure !== ""
            width: parent.width
            height: visible ? Math.max(failureText.implicitHeight, retry.implicitHeight) + 8 : 0
            spacing: 8
            ShellIcon {
                name: "warning"
                size: 18
                color: Theme.colors.error
            }
            Text {
                id: failureText
                width: parent.width - 26 - retry.width - 8
                text: controls.ready ? controls.model.failure : ""
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.colors.error
            }
            TarloButton {
                id: retry
                kind: "text"
                objectName: "eq-quick-retry"
                flat: true
                text: "Retry"
                onClicked: controls.model.retry()
            }
        }

        // The configured response, read-only; a tap opens the equalizer.
        TarloTooltip {
            width: column.width
            height: controls.layout === "panel" ? 176 : 136
            message: "Open Equalizer to edit"
            Item {
                objectName: "eq-quick-graph-opacity"
                anchors.fill: parent
                opacity: controls.ready ? controls.model.graphOpacity : 1
                Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 180 } }
                Item {
                    id: graph
                    objectName: "eq-quick-graph"
                    anchors.fill: parent
                    Accessible.role: Accessible.Button
                    Accessible.name: "Configured frequency response"
                    // The summary as its value; the hint is the tooltip.
                    Accessible.description: controls.ready ? controls.model.summary : ""
                    Accessible.onPressAction: controls.open()
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: Theme.colors.surfaceContainerHigh
                    }
                    // The response as the equalizer page's graph draws it, display only.
                    EqGraphItem {
                        objectName: "eq-quick-graph-curve"
                        anchors.fill: parent
                        anchors.margins: 6
                        Accessible.ignored: true
                        preview: true
                        compact: true
                        interactive: false
                        minimumRangeDb: 12
                        sampleRate: controls.ready ? controls.model.sampleRate : 48000
                        configuration: controls.ready ? controls.model.configuration : undefined
                        primaryColor: Theme.colors.primary
                        errorColor: Theme.colors.error
                        onSurfaceColor: Theme.colors.onSurface
                        onSurfaceVariantColor: Theme.colors.onSurfaceVariant
                        outlineColor: Theme.colors.outline
                        outlineVariantColor: Theme.colors.outlineVariant
                        surfaceContainerHighColor: Theme.colors.surfaceContainerHigh
                        // Its labels at the user's text size.
                        textScale: Theme.textScale
                    }
                    TapHandler { onTapped: controls.open() }
                }
            }
        }

        Item { width: 1; height: controls.layout === "panel" ? 16 : 12 }

        // The preset menu; a new selection or label builds a fresh one.
        Loader {
            width: column.width
            sourceComponent: presetMenu
            property string identity: controls.ready ? controls.model.menuIdentity : ""
            onIdentityChanged: { active = false; active = true }
        }
        Component {
            id: presetMenu
            TarloComboBox {
                id: quickMenu
                objectName: "eq-quick-preset"
                Accessible.name: "Presets"
                enabled: controls.ready && !controls.model.pending
                model: controls.ready ? controls.model.presetEntries : []
                textRole: "label"
                valueRole: "value"
                iconRole: "icon"
                currentIndex: controls.ready ? controls.model.selectedIndex : -1
                displayText: currentIndex >= 0 ? currentText : ""
                // The selected entry's icon at the start.
                readonly property string selectedIcon: quickMenu.currentIndex >= 0 && controls.ready
                                                       ? controls.model.presetEntries[quickMenu.currentIndex].icon : ""
                contentItem: Item {
                    implicitHeight: quickMenuText.implicitHeight
                    ShellIcon {
                        id: quickMenuIcon
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text.length > 0
                        name: quickMenu.selectedIcon
                        size: 20
                    }
                    Text {
                        id: quickMenuText
                        anchors.fill: parent
                        leftPadding: quickMenuIcon.visible ? 12 + quickMenuIcon.size + 8 : 12
                        rightPadding: 32
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurface
                        text: quickMenu.displayText
                    }
                }
                onActivated: function(index) {
                    controls.model.choose(controls.model.presetEntries[index].value)
                }
            }
        }
    }
}
