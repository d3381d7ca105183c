import QtQuick
import Tarlo 1.0

// Around the like button of a song from an outside catalogue: assistive
// technology hears one disabled button, "Like unavailable for remote songs",
// instead of the button's own description. The pointer still reaches the
// button, whose press says why it cannot act. Off (`active` false, a
// library song), the button speaks for itself.
Item {
    id: wrapper
    property bool active: true
    default property alias button: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Accessible.role: Accessible.Button
    Accessible.name: active ? "Like unavailable for remote songs" : ""
    Accessible.ignored: !active
    Accessible.focusable: false
    AccessibleSemantics.disabled: active
    AccessibleSemantics.excludeDescendants: active

    Item {
        id: holder
        anchors.fill: parent
    }
}
