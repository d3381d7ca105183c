import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The drop-down: an outlined field with the current text and a chevron; its
// list opens on a surfaceContainer sheet, the highlighted entry on a
// secondaryContainer wash with its own ink so it reads on dark themes.
ComboBox {
    id: control
    // The role (or the entry's field) naming each entry's leading icon;
    // empty, or an empty name: the entry shows its text alone.
    property string iconRole: ""

    implicitHeight: 48
    leftPadding: 16
    rightPadding: 40
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 15

    contentItem: Text {
        text: control.displayText
        font: control.font
        textFormat: Text.PlainText
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        color: Theme.colors.onSurface
        opacity: control.enabled ? 1 : 0.38
    }

    // A chevron of two strokes.
    indicator: Item {
        x: control.width - width - 14
        y: (control.height - height) / 2
        width: 12
        height: 8
        opacity: control.enabled ? 1 : 0.38
        Repeater {
            model: 2
            Rectangle {
                required property int index
                width: 8
                height: 2
                radius: 1
                x: index === 0 ? 0 : 4
                y: 3
                rotation: index === 0 ? 40 : -40
                antialiasing: true
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    background: Rectangle {
        implicitWidth: 160
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: !control.enabled ? "transparent"
             : control.down || control.visualFocus ? Qt.alpha(Theme.colors.onSurface, 0.08)
             : control.hovered ? Qt.alpha(Theme.colors.onSurface, 0.04) : "transparent"
        border.width: control.visualFocus || control.popup.visible ? 2 : 1
        border.color: !control.enabled ? Qt.alpha(Theme.colors.onSurface, 0.12)
                    : control.visualFocus || control.popup.visible ? Theme.colors.primary
                    : Theme.colors.outlineVariant
    }

    delegate: ItemDelegate {
        id: entry
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 44
        leftPadding: 16
        highlighted: control.highlightedIndex === index
        readonly property bool current: control.currentIndex === index
        // A list of objects or of typed values gives each entry whole; an
        // item model gives the role itself.
        text: {
            if (!control.textRole)
                return modelData
            const whole = model.modelData
            return whole !== null && typeof whole === "object" ? whole[control.textRole] : model[control.textRole]
        }
        readonly property string iconName: {
            if (!control.iconRole)
                return ""
            const whole = model.modelData
            const name = whole !== null && typeof whole === "object" ? whole[control.iconRole] : model[control.iconRole]
            return name ? name : ""
        }
        readonly property color ink: entry.current ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
        contentItem: Item {
            implicitWidth: label.x + label.implicitWidth
            implicitHeight: Math.max(label.implicitHeight, glyph.visible ? 20 : 0)
            ShellIcon {
                id: glyph
                objectName: "tarloComboEntryIcon"
                visible: entry.iconName.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: entry.iconName
                size: 20
                color: entry.ink
            }
            Text {
                id: label
                objectName: "tarloComboEntryText"
                x: glyph.visible ? 20 + 12 : 0
                width: Math.max(0, parent.width - x)
                height: parent.height
                text: entry.text
                font: control.font
                textFormat: Text.PlainText
                verticalAlignment: Text.AlignVCenter
                elide: Text.ElideRight
                color: entry.ink
            }
        }
        background: Rectangle {
            color: entry.current ? Theme.colors.secondaryContainer : "transparent"
            Rectangle {
                anchors.fill: parent
                color: Theme.colors.onSurface
                opacity: entry.down ? 0.12 : entry.highlighted || entry.hovered ? 0.08 : 0
            }
        }
    }

    popup: Popup {
        y: control.height + 4
        width: control.width
        implicitHeight: Math.min(contentItem.implicitHeight + topPadding + bottomPadding, 360)
        padding: 0
        topPadding: 4
        bottomPadding: 4
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollBar.vertical: TarloScrollBar {}
        }
        background: Rectangle {
            radius: Theme.data ? Theme.data.xsRadius : 4
            color: Theme.colors.surfaceContainer
            border.width: 1
            border.color: Theme.colors.outlineVariant
        }
    }
}
