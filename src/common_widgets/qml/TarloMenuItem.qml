import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A menu entry: an optional leading icon and onSurface text (both
// error-coloured when destructive, primary when active) on the menu's
// surface, with a state layer while highlighted or pressed.
MenuItem {
    id: control
    property bool destructive: false
    property bool active: false
    // Shown faded, though it can still be chosen.
    property bool dimmed: false
    // Empty: no icon.
    property string iconName: ""
    property real iconSize: 20
    property real iconGap: 12
    // Below 0: the label takes the width it needs.
    property real maximumLabelWidth: -1
    readonly property color ink: control.destructive ? Theme.colors.error
                               : control.active ? Theme.colors.primary : Theme.colors.onSurface
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 14
    leftPadding: 12
    rightPadding: 12
    implicitHeight: 40

    contentItem: Item {
        implicitWidth: label.x + (control.maximumLabelWidth >= 0 ? Math.min(control.maximumLabelWidth, label.implicitWidth)
                                                               : label.implicitWidth)
        implicitHeight: Math.max(label.implicitHeight, glyph.visible ? control.iconSize : 0)
        readonly property real lead: control.checkable ? control.indicator.width + control.spacing : 0
        ShellIcon {
            id: glyph
            objectName: control.objectName.length > 0 ? control.objectName + "Icon" : ""
            visible: control.iconName.length > 0
            x: parent.lead
            anchors.verticalCenter: parent.verticalCenter
            name: control.iconName
            size: control.iconSize
            color: control.ink
            opacity: control.enabled && (!control.dimmed || control.destructive) ? 1 : 0.38
        }
        Text {
            id: label
            x: parent.lead + (glyph.visible ? control.iconSize + control.iconGap : 0)
            width: Math.max(0, parent.width - x)
            height: parent.height
            text: control.text
            font: control.font
            textFormat: Text.PlainText
            elide: Text.ElideRight
            verticalAlignment: Text.AlignVCenter
            color: control.ink
            opacity: control.enabled && (!control.dimmed || control.destructive) ? 1 : 0.38
        }
    }
    indicator: TarloCheckMark {
        visible: control.checkable
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        checked: control.checked
        active: control.enabled
    }
    arrow: Item {}
    background: Rectangle {
        implicitWidth: 180
        color: Theme.colors.onSurface
        opacity: !control.enabled ? 0 : control.down ? 0.12 : control.highlighted || control.hovered ? 0.08 : 0
    }
}
