import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The now-playing settings entries as the body lists them: the Sound
// section while the transport row has no quick buttons, then the song's
// actions.
ListView {
    id: list
    property NowPlayingBodyModel bodyModel: null
    clip: true
    model: list.bodyModel !== null ? list.bodyModel.settingsItems : []
    delegate: Item {
        objectName: "nowPlayingSetting-" + modelData.key
        width: ListView.view.width
        height: modelData.key === "soundHeader" ? 40 : 56
        opacity: modelData.dimmed ? 0.38 : 1
        Column {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 20
            Text {
                text: modelData.label
                textFormat: Text.PlainText
                font.pixelSize: modelData.key === "soundHeader" ? 14 : 16
                color: modelData.error ? Theme.colors.error
                     : modelData.key === "soundHeader" ? Theme.colors.primary : Theme.colors.onSurface
            }
            Text {
                visible: text.length > 0
                text: modelData.subtitle
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
        }
        TapHandler { onTapped: list.bodyModel.settingsItemPressed(modelData.key) }
    }
}
