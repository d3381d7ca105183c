import QtQuick
import Tarlo 1.0

// The soft shadow under a text (black at 60 %, 1 px down, blurred 2 px,
// unless set), for captions over artwork: put it inside the text, or beside
// it, before it, with the text as source. Made only while the colour shows.
Loader {
    id: holder
    property color color: Qt.rgba(0, 0, 0, 0.6)
    property Item source: parent
    z: -1
    visible: source !== null && source.visible
    anchors.fill: source
    anchors.margins: item ? -item.extent : 0 // qmllint disable type
    active: color.a > 0 && source !== null
    sourceComponent: TextShadow {
        objectName: holder.source ? holder.source.objectName + "Shadow" : ""
        source: holder.source
        color: holder.color
    }
}
