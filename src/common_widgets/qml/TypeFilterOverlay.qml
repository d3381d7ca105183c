import QtQuick
import Tarlo 1.0

// The typed filter text, large over the whole list while the user types.
// Hosts stack it above their list with the filter's raw text; it lets every
// pointer event through.
Item {
    id: overlay
    property string text: ""
    property bool active: false
    visible: active && text.length > 0
    anchors.fill: parent

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
    }
    Text {
        objectName: "typeFilterOverlayText"
        anchors.fill: parent
        anchors.leftMargin: 32
        anchors.rightMargin: 32
        text: overlay.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // One line, cut at the end.
        elide: Text.ElideRight
        // The largest display style, heavy, spaced at 2.
        font: Theme.text.spaced(Theme.text.weighted(Theme.text.displayLarge, 900), 2)
        color: Qt.rgba(1, 1, 1, 0.85)
    }
}
