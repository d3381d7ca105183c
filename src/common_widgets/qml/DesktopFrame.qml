import QtQuick

// Its child inside the given insets.
Item {
    id: frame
    property real leftInset: 0
    property real topInset: 0
    property real rightInset: 0
    property real bottomInset: 0
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + leftInset + rightInset
    implicitHeight: holder.childrenRect.height + topInset + bottomInset

    Item {
        id: holder
        x: frame.leftInset
        y: frame.topInset
        width: frame.width - frame.leftInset - frame.rightInset
        height: frame.height - frame.topInset - frame.bottomInset
    }
}
