import QtQuick
import Tarlo 1.0

// The queue icon's shuffle mark: while shuffle is on, a small shuffle badge
// in the accent colour sits at the top right of what it wraps.
Item {
    id: badged
    property bool shuffleOn: false
    default property alias content: holder.data
    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    width: implicitWidth
    height: implicitHeight

    Item {
        id: holder
        anchors.fill: parent
    }
    Rectangle {
        objectName: "queueShuffleBadge"
        visible: badged.shuffleOn
        width: mark.width + 2
        height: mark.height + 2
        radius: height / 2
        // The readable accent stands out on the surface, and the surface on it.
        color: Theme.colors.readableAccent
        // 6 px right of and above the wrapped icon's corner.
        x: badged.width / 2 + 6
        y: badged.height / 2 - 6 - height
        ShellIcon {
            id: mark
            anchors.centerIn: parent
            name: "shuffle"
            size: 10
            color: Theme.colors.surface
        }
    }
}
