import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The strip over a filtered list: what it is filtered by, and a control
// that shows everything again. Nothing while the filter text is empty.
Rectangle {
    id: badge
    // The normalised filter text.
    property string text: ""
    signal cleared()
    visible: text.length > 0
    implicitHeight: visible ? Math.max(content.item ? content.item.labelHeight : 0, 30) + 12 : 0 // qmllint disable type
    color: Qt.alpha(Theme.colors.surfaceContainerHighest !== undefined ? Theme.colors.surfaceContainerHighest
                                                                       : Theme.colors.surface, 0.7)

    // Made while the strip shows: a list page keeps one that is mostly hidden.
    Loader {
        id: content
        anchors.fill: parent
        active: badge.visible
        sourceComponent: Item {
            readonly property real labelHeight: label.implicitHeight
            ShellIcon {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "filter_list"
                size: 16
                color: Theme.colors.onSurfaceVariant
            }
            Text {
                id: label
                objectName: "typeFilterBadgeText"
                x: 40
                width: parent.width - x - 16 - clear.width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Filtering: \"" + badge.text + "\""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font: Theme.text.bodyMedium
                color: Theme.colors.onSurface
            }
            TarloTooltip {
                message: "Show All"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: clear.width; height: clear.height
                TarloIconButton {
                    id: clear
                    objectName: "typeFilterBadgeClear"
                    width: 30; height: 30
                    text: IconSet.glyph("close")
                    font.family: IconSet.family
                    font.pixelSize: 18
                    focusPolicy: Qt.NoFocus
                    Accessible.name: "Show All"
                    onClicked: badge.cleared()
                }
            }
        }
    }
}
