import QtQuick
import Tarlo 1.0

// The radio tile: the station's initial on the control fill.
Rectangle {
    property string stationName: ""
    objectName: "miniRadioArt"
    color: Theme.colors.controlFill
    Text {
        anchors.centerIn: parent
        text: parent.stationName.trim().length > 0 ? parent.stationName.trim().charAt(0).toUpperCase() : "\u25C9"
        textFormat: Text.PlainText
        font.pixelSize: parent.height * 0.4
        font.weight: Font.Bold
        color: Theme.colors.onControlFill
    }
}
