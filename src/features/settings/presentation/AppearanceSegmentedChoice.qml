import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A single-choice segmented button: equal segments, one always chosen,
// labels on one line cut with an ellipsis. Each segment is keyed by the
// control's objectName, "-" and its name (a choice whose value is an
// enumeration member gives its name apart), else its value.
Rectangle {
    id: segmented
    // [{value, label, icon, name}]
    property var choices: []
    property var current: ""
    property bool showIcons: true
    property bool showCheck: true
    property real labelSize: 14
    // Painted before the label of each segment, given its value.
    property Component glyph: null
    signal chosen(var value)

    implicitHeight: Math.max(40, row.implicitHeight)
    radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.colors.outline
    clip: true

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 0
        Repeater {
            model: segmented.choices
            delegate: AbstractButton {
                id: segment
                required property var modelData
                required property int index
                readonly property bool selected: segmented.current === modelData.value
                objectName: segmented.objectName.length > 0
                            ? segmented.objectName + "-" + (modelData.name !== undefined ? modelData.name : modelData.value) : ""
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredWidth: 1
                implicitHeight: 40
                checkable: false
                checked: selected
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: selected
                onClicked: segmented.chosen(modelData.value)
                background: Item {
                    readonly property bool first: segment.index === 0
                    readonly property bool last: segment.index === segmented.choices.length - 1
                    readonly property real edge: segmented.border.width
                    readonly property real inner: Math.max(0, segmented.radius - edge)
                    // Rectangle clipping is square, so the fill rounds its own
                    // outer ends inside the outline and runs past its inner
                    // edges, where the square clip cuts it.
                    clip: true
                    Rectangle {
                        objectName: segment.objectName.length > 0 ? segment.objectName + "-fill" : ""
                        visible: segment.selected
                        color: Theme.colors.secondaryContainer
                        radius: parent.first || parent.last ? parent.inner : 0
                        x: parent.first ? parent.edge : -parent.inner
                        y: parent.edge
                        width: parent.width - x + (parent.last ? -parent.edge : parent.inner)
                        height: parent.height - 2 * parent.edge
                    }
                    Rectangle {
                        visible: segment.index > 0
                        width: 1
                        height: parent.height
                        color: Theme.colors.outline
                    }
                }
                contentItem: RowLayout {
                    spacing: 6
                    Item { Layout.fillWidth: true }
                    ShellIcon {
                        visible: segment.selected && segmented.showCheck
                        name: "check"
                        size: 16
                        color: Theme.colors.onSecondaryContainer
                    }
                    ShellIcon {
                        visible: segmented.showIcons && !!segment.modelData.icon && !(segment.selected && segmented.showCheck)
                        name: segment.modelData.icon || ""
                        size: 16
                        color: segment.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                    }
                    Loader {
                        active: segmented.glyph !== null
                        sourceComponent: segmented.glyph
                        property var value: segment.modelData.value
                        property string name: segment.modelData.name !== undefined ? segment.modelData.name : String(segment.modelData.value)
                    }
                    Text {
                        // Cut only when the segment is too narrow.
                        Layout.maximumWidth: Math.max(0, segment.availableWidth - 40)
                        text: segment.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: segmented.labelSize * Theme.textScale
                        font.weight: Font.Medium
                        color: segment.selected ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface
                    }
                    Item { Layout.fillWidth: true }
                }
            }
        }
    }
}
