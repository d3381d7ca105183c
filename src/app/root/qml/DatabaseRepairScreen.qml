import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The repair application's only screen; the repair view itself comes with
// the repair screens.
Rectangle {
    objectName: "databaseRepairScreen"
    color: Theme.colors.pageBackground

    Label {
        textFormat: Text.PlainText
        anchors.centerIn: parent
        text: "Database Repair"
        color: Theme.colors.onSurface
        font.pixelSize: 22
    }
}
