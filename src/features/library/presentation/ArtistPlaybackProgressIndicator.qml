import QtQuick
import Tarlo 1.0

// While this artist's queue is being built: a spinner, how far it has
// come, and Cancel.
Item {
    id: indicator
    property var model: null
    readonly property bool shown: model !== null && model.shown
    objectName: "artistPlaybackProgress"
    visible: shown
    implicitHeight: shown ? 8 + row.height : 0

    Row {
        id: row
        x: 16
        y: 8
        width: indicator.width - 32
        height: 36
        spacing: 10
        TarloBusyIndicator {
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            running: indicator.shown
        }
        Text {
            objectName: "artistPlaybackProgressText"
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 16 - 10 - 10 - cancel.width
            text: indicator.model !== null ? indicator.model.statusText : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: Theme.text.bodySmall
            color: Theme.colors.onSurface
        }
        PlayerIconButton {
            id: cancel
            key: "artist-playback-cancel"
            icon: "close"
            size: 36
            glyphSize: 18
            message: "Cancel"
            anchors.verticalCenter: parent.verticalCenter
            onPressed: indicator.model.cancel()
        }
    }
}
