import QtQuick

Rectangle {
    width: 1100
    height: 720
    color: "#101114"
    Text {
        anchors.centerIn: parent
        text: "Hello"
        textFormat: Text.PlainText
        color: "white"
    }
}
