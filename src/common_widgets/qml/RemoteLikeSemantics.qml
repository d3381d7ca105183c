import QtQuick

// Around the like button of a song from an outside catalogue: assistive
// technology hears one disabled button, "Like unavailable for remote songs",
// instead of the button's own description. The pointer still reaches the
// button, whose press says why it cannot act.
Item {
    id: wrapper
    default property alias button: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    Accessible.role: Accessible.Button
    Accessible.name: "Like unavailable for remote songs"
    Accessible.description: "Unavailable"
    Accessible.focusable: false

    Item {
        id: holder
        anchors.fill: parent
        Accessible.ignored: true
    }
}
