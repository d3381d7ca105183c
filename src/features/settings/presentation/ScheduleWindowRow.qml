import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A bedtime icon, the start chip, an arrow and the end chip, wrapping; each
// chip is keyed and labelled by its text and asks for its time.
Item {
    id: row
    property string startLabel: ""
    property string endLabel: ""
    signal pickStart()
    signal pickEnd()
    readonly property real inset: AppearanceLayout.horizontalInset

    Layout.fillWidth: true
    implicitHeight: flow.implicitHeight + 12

    component TimeChip: TarloButton {
        id: chip
        kind: "tonal"
        objectName: text
        flat: false
        Accessible.name: text
        font.pixelSize: 13 * Theme.textScale
        contentItem: Text {
            text: chip.text
            textFormat: Text.PlainText
            font: chip.font
            color: Theme.colors.onSurface
        }
        background: Rectangle {
            radius: Theme.data ? Theme.data.controlRadiusFor(height) : 8
            color: chip.down ? Theme.colors.surfaceContainerHigh : Theme.colors.surfaceContainerLow
            border.width: 1
            border.color: Theme.colors.outlineVariant
        }
    }

    Flow {
        id: flow
        x: row.inset + 16
        y: 4
        width: Math.max(0, row.width - row.inset * 2 - 16)
        spacing: 8
        ShellIcon {
            height: startChip.height
            verticalAlignment: Text.AlignVCenter
            name: "dark_mode"
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
        TimeChip { id: startChip; text: row.startLabel; onClicked: row.pickStart() }
        ShellIcon {
            height: startChip.height
            verticalAlignment: Text.AlignVCenter
            name: "arrow_forward"
            size: 16
            color: Theme.colors.onSurfaceVariant
        }
        TimeChip { text: row.endLabel; onClicked: row.pickEnd() }
    }
}
