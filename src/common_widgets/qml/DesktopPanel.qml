import QtQuick
import Tarlo 1.0

// A raised panel of the desktop screens: its child with 16 around it on the
// low surface container, clipped to the xl radius.
Rectangle {
    id: panel
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width + 32
    implicitHeight: holder.childrenRect.height + 32
    radius: Theme.data ? Theme.data.xlRadius : 20
    color: Theme.colors.surfaceContainerLow
    clip: true

    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: 16
    }
}
