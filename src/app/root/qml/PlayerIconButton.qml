import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A round icon button of the player surfaces inside the shared tooltip. A
// button that cannot act stays in place, disabled, and its tooltip says why.
TarloTooltip {
    id: wrapper
    property string key: ""
    // The icon's name.
    property string icon: ""
    property real size: 36
    property real glyphSize: 20
    property bool active: false
    property bool filled: false
    property bool busy: false
    property real glyphOpacity: 1
    property bool buttonEnabled: true
    property string accessibleName: message
    // The ink of a button that is neither filled nor active.
    property color inkColor: Theme.colors.onSurface
    // The form of the floating window buttons: square, with no fill or
    // state layer; the icon turns primary while hovered, focused or pressed.
    property bool windowControl: false
    readonly property Button button: control
    signal pressed()

    TarloButton {
        id: control
        kind: "text"
        objectName: wrapper.key
        width: wrapper.size
        height: wrapper.size
        padding: 0
        flat: true
        enabled: wrapper.buttonEnabled
        Accessible.name: wrapper.accessibleName
        contentItem: Item {
            TarloBusyIndicator {
                objectName: wrapper.key.length > 0 ? wrapper.key + "Busy" : ""
                anchors.centerIn: parent
                width: wrapper.glyphSize
                height: wrapper.glyphSize
                running: wrapper.busy
                visible: wrapper.busy
                // On the filled button the ring takes the fill's ink.
                color: wrapper.filled ? Theme.colors.onAccent : Theme.colors.primary
            }
            ShellIcon {
                objectName: wrapper.key.length > 0 ? wrapper.key + "Icon" : ""
                anchors.centerIn: parent
                visible: !wrapper.busy
                name: wrapper.icon
                size: wrapper.glyphSize
                color: wrapper.filled ? Theme.colors.onAccent
                     : wrapper.active || (wrapper.windowControl && (pointer.hovered || control.visualFocus || control.down))
                       ? Theme.colors.primary : wrapper.inkColor
                opacity: (control.enabled ? 1 : 0.38) * wrapper.glyphOpacity
            }
        }
        background: Rectangle {
            objectName: wrapper.key.length > 0 ? wrapper.key + "Background" : ""
            radius: wrapper.windowControl ? 0 : width / 2
            color: wrapper.filled ? (control.enabled ? Theme.colors.accentFill : Qt.rgba(0, 0, 0, 0.12))
                                  : "transparent"
            Rectangle {
                visible: !wrapper.windowControl
                anchors.fill: parent
                radius: parent.radius
                color: Theme.colors.onSurface
                opacity: control.down ? 0.12 : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
            }
        }
        onClicked: wrapper.pressed()
        // The pointer over a window button, whatever the platform's hover hint.
        HoverHandler {
            id: pointer
            enabled: wrapper.windowControl
        }
    }
}
