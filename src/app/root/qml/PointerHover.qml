import QtQuick

// Tracks whether the pointer is over the content without taking any press
// from it; the content reads `hovered`, which changes only on enter and leave.
Item {
    id: region
    readonly property alias hovered: handler.hovered
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }
    HoverHandler { id: handler }
}
