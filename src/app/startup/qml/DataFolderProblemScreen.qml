import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Shown instead of the application while the folder that holds its library
// and settings cannot be used: which folder, what is wrong, and what to do.
ApplicationWindow {
    id: window
    objectName: "dataFolderProblemScreen"
    title: "Tarlo"
    // Placed and shown by the start-up, as the application's window would be.
    width: 640
    height: 420
    visible: false
    color: "#101114"

    required property DataFolderScreenState dataFolder
    // The dark theme the themed buttons take before the settings are read.
    required property ThemeData theme

    ColumnLayout {
        Theme.data: window.theme
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 520)
        spacing: 16

        Label {
            objectName: "dataFolderHeading"
            Layout.fillWidth: true
            text: dataFolder.heading
            color: "#e6e6ea"
            font.pixelSize: 22
            font.bold: true
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Label {
            objectName: "dataFolderReason"
            Layout.fillWidth: true
            text: dataFolder.reason
            color: "#e6e6ea"
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Label {
            objectName: "dataFolderAdvice"
            Layout.fillWidth: true
            text: dataFolder.advice
            color: "#c4c4cc"
            font.pixelSize: 15
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        RowLayout {
            spacing: 12
            TarloButton {
                objectName: "dataFolderRetryButton"
                visible: dataFolder.canRetry
                enabled: !dataFolder.checking
                text: dataFolder.checking ? "Checking…" : "Try Again"
                onClicked: dataFolder.retry()
            }
            TarloButton {
                objectName: "dataFolderQuitButton"
                kind: "tonal"
                text: "Quit"
                onClicked: dataFolder.quit()
            }
        }
    }
}
