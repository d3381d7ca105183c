import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Shown instead of the application when the library file was written by a
// newer release: this one must not open or change it.
ApplicationWindow {
    id: window
    objectName: "newerDatabaseNotice"
    title: "Tarlo"
    width: 640
    height: 420
    visible: true
    color: "#101114"

    // The library file's version, and the newest this release reads.
    required property int storedVersion
    required property int supportedVersion
    // The dark theme the themed button takes before the settings are read.
    required property ThemeData theme

    ColumnLayout {
        Theme.data: window.theme
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 520)
        spacing: 16

        Label {
            objectName: "heading"
            Layout.fillWidth: true
            text: "This library needs a newer version of Tarlo"
            color: "#e6e6ea"
            font.pixelSize: 22
            font.bold: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Label {
            objectName: "body"
            Layout.fillWidth: true
            text: "The library on this computer was saved by a newer release of Tarlo (database version "
                  + storedVersion + "; this version reads up to " + supportedVersion + "). "
                  + "Install the newer release to open it. The file was left as it was."
            color: "#c4c4cc"
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        TarloButton {
            objectName: "quit"
            text: "Quit"
            onClicked: Qt.quit()
        }
    }
}
