import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Downloads wait for a usable folder: why, and the two ways on.
Rectangle {
    id: banner
    objectName: "downloadsFolderHoldBanner"
    property string text: ""
    property bool buttonsEnabled: true
    signal chooseFolder()
    signal useAppStorage()

    implicitHeight: content.implicitHeight + 24
    radius: 12
    color: Theme.colors.surfaceContainerHigh

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            spacing: 12
            ShellIcon { objectName: "downloadsFolderHoldIcon"; size: 18; name: "folder_off"; color: Theme.colors.onSurfaceVariant }
            Label {
                objectName: "downloadsFolderHoldText"
                Layout.fillWidth: true
                text: banner.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
        }
        RowLayout {
            spacing: 8
            TarloButton {
                kind: "text"
                objectName: "downloadsFolderHoldChoose"
                text: "Choose folder"
                flat: true
                enabled: banner.buttonsEnabled
                onClicked: banner.chooseFolder()
            }
            TarloButton {
                kind: "text"
                objectName: "downloadsFolderHoldAppStorage"
                text: "Use App Storage"
                flat: true
                enabled: banner.buttonsEnabled
                onClicked: banner.useAppStorage()
            }
        }
    }
}
