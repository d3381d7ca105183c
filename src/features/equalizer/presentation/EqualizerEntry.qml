import QtQuick
import Tarlo 1.0

// The settings tile that leads to the equalizer: disabled, with the
// unavailable text, when the engine has no equalizer.
// `model` is an EqQuickControlsModel.
Item {
    id: entry
    objectName: "equalizerEntryPoint"
    property var model: null
    readonly property bool entryEnabled: model !== null && model.supported
    implicitHeight: 64
    opacity: entryEnabled ? 1 : 0.38
    Accessible.role: Accessible.Button
    Accessible.name: "Equalizer"
    Accessible.description: subtitle.text
    Row {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 16
        ShellIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "equalizer"
            size: 22
            color: Theme.colors.onSurfaceVariant
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            Text {
                text: "Equalizer"
                textFormat: Text.PlainText
                font.pixelSize: 16
                color: Theme.colors.onSurface
            }
            Text {
                id: subtitle
                objectName: "equalizerEntrySubtitle"
                text: entry.model !== null ? entry.model.entrySubtitle : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
    ShellIcon {
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_right"
        size: 22
        color: Theme.colors.onSurfaceVariant
    }
    TapHandler {
        enabled: entry.entryEnabled
        onTapped: entry.model.openEqualizer()
    }
}
