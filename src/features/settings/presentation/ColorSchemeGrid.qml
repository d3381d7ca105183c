import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The accent chips over ColorSchemeGridModel: "Default", the named and
// custom colours, and the rainbow "Custom" chip that asks for the picker.
ColumnLayout {
    id: grid
    property ColorSchemeGridModel model: null
    // A selected chip glows, except with flat panels.
    property bool glow: true
    signal chipTapped(var value)
    signal presetLongPressed(var value)
    signal customRequested()
    readonly property real inset: AppearanceLayout.horizontalInset

    Layout.fillWidth: true
    spacing: 0

    Text {
        objectName: "accentDynamicNote"
        visible: grid.model !== null && grid.model.dynamicNoteVisible
        Layout.fillWidth: true
        Layout.leftMargin: grid.inset
        Layout.rightMargin: grid.inset
        Layout.bottomMargin: 4
        text: grid.model ? grid.model.dynamicNote : ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }
    Flow {
        Layout.fillWidth: true
        Layout.leftMargin: grid.inset
        Layout.rightMargin: grid.inset
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        spacing: 12
        Repeater {
            model: grid.model
            delegate: Item {
                id: chip
                required property string identifier
                required property string label
                required property color displayColor
                required property color seedColor
                required property bool selected
                required property bool custom
                required property bool displayLight
                required property var value
                required property string tooltip
                required property string accessibleName
                width: 52
                height: 52
                Accessible.role: Accessible.Button
                Accessible.name: accessibleName
                Accessible.checked: selected
                // A soft glow: the primary at alpha 72 spread 1 past the ring,
                // fading out over a 10 pixel blur.
                Item {
                    objectName: "colorChipGlow-" + chip.identifier
                    visible: chip.selected && grid.glow
                    anchors.centerIn: parent
                    width: parent.width + 2 * (1 + 10)
                    height: width
                    Repeater {
                        model: 11
                        delegate: Rectangle {
                            required property int index
                            anchors.centerIn: parent
                            width: chip.width + 2 * (index + 1)
                            height: width
                            radius: width / 2
                            color: "transparent"
                            border.width: 1
                            // Whole strength within the spread, then falling off.
                            border.color: Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b,
                                                  72 / 255 * (index < 1 ? 1 : Math.exp(-index * index / 32)))
                        }
                    }
                }
                Rectangle {
                    objectName: "colorChip-" + chip.identifier
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: chip.selected ? 3 : 1
                    border.color: chip.selected ? Theme.colors.primary : Theme.colors.outlineVariant
                    Behavior on border.width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 180 } }
                    Behavior on border.color { enabled: !Theme.reduceMotion; ColorAnimation { duration: 180 } }
                    Rectangle {
                        objectName: "colorChipFill-" + chip.identifier
                        anchors.fill: parent
                        anchors.margins: 3 + (chip.selected ? 3 : 1)
                        Behavior on anchors.margins { enabled: !Theme.reduceMotion; NumberAnimation { duration: 180 } }
                        radius: width / 2
                        color: chip.displayColor
                        border.width: 1
                        border.color: chip.displayLight ? Qt.rgba(0, 0, 0, 56 / 255) : Qt.rgba(1, 1, 1, 36 / 255)
                        Rectangle {
                            objectName: "colorChipCheck-" + chip.identifier
                            visible: chip.selected
                            anchors.centerIn: parent
                            width: 27
                            height: 27
                            radius: 13.5
                            color: chip.displayLight ? Qt.rgba(1, 1, 1, 210 / 255) : Qt.rgba(0, 0, 0, 130 / 255)
                            ShellIcon {
                                objectName: "colorChipCheckIcon-" + chip.identifier
                                anchors.centerIn: parent
                                name: "check"
                                size: 20
                                color: chip.displayLight ? "black" : "white"
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "seedDot-" + chip.identifier
                    width: 14; height: 14; radius: 7
                    x: 3; y: parent.height - height - 3
                    color: chip.seedColor
                    border.width: 1.5
                    border.color: Theme.colors.surface
                }
                Rectangle {
                    objectName: "customColorBadge-" + chip.identifier
                    visible: chip.custom
                    width: 12; height: 12; radius: 6
                    x: parent.width - width - 1; y: parent.height - height - 1
                    color: Theme.colors.surface
                    border.width: 1
                    border.color: Theme.colors.onSurface
                }
                TapHandler {
                    onTapped: grid.chipTapped(chip.value)
                    onLongPressed: if (chip.custom) grid.presetLongPressed(chip.value)
                }
                ToolTip.visible: hover.hovered
                ToolTip.text: chip.tooltip
                HoverHandler { id: hover }
            }
        }
        Item {
            objectName: "colorChip-custom"
            width: 52; height: 52
            Accessible.role: Accessible.Button
            Accessible.name: "Custom"
            ToolTip.visible: customHover.hovered
            ToolTip.text: "Custom"
            Canvas {
                id: sweep
                objectName: "colorChipSweep"
                anchors.fill: parent
                renderStrategy: Canvas.Immediate
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const g = ctx.createConicalGradient(width / 2, height / 2, 0)
                    const stops = ["#F44336", "#FF9800", "#FFEB3B", "#4CAF50", "#00BCD4", "#2196F3", "#9C27B0", "#F44336"]
                    for (let i = 0; i < stops.length; ++i)
                        g.addColorStop(i / (stops.length - 1), stops[i])
                    ctx.fillStyle = g
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2, 0, 2 * Math.PI)
                    ctx.fill()
                }
            }
            ShellIcon {
                anchors.centerIn: parent
                name: "add"
                color: "white"
                size: 24
            }
            TapHandler { onTapped: grid.customRequested() }
            HoverHandler { id: customHover }
        }
    }
}
