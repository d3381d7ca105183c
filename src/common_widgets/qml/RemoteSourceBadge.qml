import QtQuick
import Tarlo 1.0

// Marks artwork of an item that is not in the server library.
Rectangle {
    id: badge
    objectName: "remoteSourceIndicator"
    property bool large: false
    x: large ? 6 : 3
    y: large ? 6 : 3
    width: large ? 22 : 16
    height: width
    radius: width / 2
    color: Qt.alpha(Theme.colors.surface, 0.85)
    Accessible.role: Accessible.StaticText
    Accessible.name: "Remote source \u2014 not in your server library."
    Text {
        anchors.centerIn: parent
        text: "\u2197"
        textFormat: Text.PlainText
        font.pixelSize: badge.width * 0.6
        color: Theme.colors.onSurface
    }
}
