import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The one-line search field of list screens: a search mark, the hint, and a
// clear control while there is text. `edited` is the host's change handler,
// `cleared` its clear action. `alignWithGrid` is the responsive inset: 24 at
// 600 wide and more. A press outside the field takes its focus away (the
// root view's pointer layer), so typing goes back to the screen.
Item {
    id: filter
    property string hint: ""
    property alias text: field.text
    property bool dense: false
    property bool autofocus: false
    property bool alignWithGrid: false
    property string fieldKey: "listFilterField"
    readonly property TextField textField: field
    readonly property real sidePadding: dense ? 0 : (alignWithGrid && width >= 600 ? 24 : 12)
    signal edited(string text)
    signal cleared()

    implicitHeight: (dense ? 0 : 12) + field.implicitHeight

    TarloTextField {
        id: field
        objectName: filter.fieldKey
        x: filter.sidePadding
        y: filter.dense ? 0 : 8
        width: filter.width - 2 * filter.sidePadding
        height: filter.dense ? filter.height : implicitHeight
        leftPadding: 40
        rightPadding: clearTip.visible ? 40 : 14
        topPadding: filter.dense ? 10 : 14
        bottomPadding: filter.dense ? 10 : 14
        placeholderText: filter.hint
        placeholderTextColor: Theme.colors.onSurfaceVariant
        color: Theme.colors.onSurface
        selectByMouse: true
        onTextEdited: filter.edited(text)
        Component.onCompleted: if (filter.autofocus) forceActiveFocus()
        background: Rectangle {
            radius: Theme.data ? Theme.data.mdRadius : 12
            color: Theme.colors.surfaceContainerHigh !== undefined ? Theme.colors.surfaceContainerHigh : Theme.colors.surface
            // No outline, focused or not: the fill alone marks the field.
            border.width: 0
        }
        ShellIcon {
            size: 20
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "search"
            color: Theme.colors.onSurfaceVariant
        }
        TarloTooltip {
            id: clearTip
            objectName: filter.fieldKey + "ClearTooltip"
            message: "Clear text"
            visible: field.text.length > 0
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: clearControl.width; height: clearControl.height
            TarloIconButton {
                id: clearControl
                objectName: filter.fieldKey + "Clear"
                width: 32; height: 32
                focusPolicy: Qt.NoFocus
                text: IconSet.glyph("close")
                font.family: IconSet.family
                Accessible.name: "Clear"
                onClicked: {
                    filter.cleared()
                    field.clear()
                }
            }
        }
    }
}
