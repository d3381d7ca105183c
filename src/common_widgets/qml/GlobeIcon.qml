import QtQuick

// The globe of the remote mark, drawn: an outline, a meridian and the equator.
Item {
    id: globe
    property real size: 13
    property color color: "black"
    readonly property real stroke: Math.max(1, size / 11)
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: globe.stroke
        border.color: globe.color
    }
    Rectangle {
        anchors.centerIn: parent
        width: parent.width * 0.46
        height: parent.height
        radius: width / 2
        color: "transparent"
        border.width: globe.stroke
        border.color: globe.color
    }
    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: globe.stroke
        color: globe.color
    }
}
