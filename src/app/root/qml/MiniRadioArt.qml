import QtQuick
import Tarlo 1.0

// The radio tile: the station's initial on the control fill.
Rectangle {
    property string stationName: ""
    objectName: "miniRadioArt"
    color: Theme.colors.controlFill
    ShellIcon {
        anchors.centerIn: parent
        visible: parent.stationName.trim().length === 0
        name: "radio"
        size: parent.height * 0.4
        color: Theme.colors.onControlFill
    }
    Text {
        anchors.centerIn: parent
        visible: parent.stationName.trim().length > 0
        text: parent.stationName.trim().charAt(0).toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: parent.height * 0.4
        font.weight: Font.Bold
        color: Theme.colors.onControlFill
    }
}
