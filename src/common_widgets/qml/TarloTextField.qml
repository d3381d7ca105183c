import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The outlined text field: an md-radius edge in outlineVariant that turns
// primary and 2 px while focused and error-coloured when `error` is set.
TextField {
    id: control
    property bool error: false
    // A named icon at the field's start; the text starts after it.
    property string leadingIcon: ""

    implicitHeight: Math.max(48, contentHeight + topPadding + bottomPadding)
    leftPadding: leadingIcon.length > 0 ? 44 : 16
    rightPadding: 16
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.pixelSize: 15
    color: Theme.colors.onSurface
    opacity: enabled ? 1 : 0.38
    placeholderTextColor: Theme.colors.onSurfaceVariant
    selectionColor: Qt.alpha(Theme.colors.primary, 0.4)
    selectedTextColor: Theme.colors.onSurface
    verticalAlignment: TextInput.AlignVCenter

    ShellIcon {
        objectName: control.objectName + "-icon"
        visible: control.leadingIcon.length > 0
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: control.leadingIcon
        size: 20
        color: Theme.colors.onSurfaceVariant
    }

    background: Rectangle {
        implicitWidth: 200
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: control.hovered && control.enabled && !control.activeFocus
               ? Qt.alpha(Theme.colors.onSurface, 0.04) : "transparent"
        border.width: control.activeFocus ? 2 : 1
        border.color: control.error ? Theme.colors.error
                    : control.activeFocus ? Theme.colors.primary
                    : control.hovered ? Theme.colors.onSurfaceVariant : Theme.colors.outlineVariant
    }
}
