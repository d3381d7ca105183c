import QtQuick
import Tarlo 1.0

// The small "New" badge beside an option that has just arrived; one label
// for assistive technology.
Rectangle {
    id: tag
    // Spoken instead of the badge's text; empty: "New option".
    property string spokenLabel: ""

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
    color: Theme.colors.primaryContainer
    Accessible.role: Accessible.StaticText
    Accessible.name: spokenLabel.length > 0 ? spokenLabel : "New option"

    Text {
        id: label
        objectName: tag.objectName.length > 0 ? tag.objectName + "Text" : ""
        anchors.centerIn: parent
        text: "New"
        textFormat: Text.PlainText
        font.pixelSize: Theme.text.labelSmall.pixelSize
        font.bold: true
        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        color: Theme.colors.onPrimaryContainer
        Accessible.ignored: true
    }
}
