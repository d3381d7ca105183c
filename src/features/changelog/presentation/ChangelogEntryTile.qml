import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// One change: where it applies (when it says so), then its text.
ColumnLayout {
    id: tile
    property string text: ""
    property string note: ""
    property bool muted: false

    spacing: 2
    Text {
        objectName: "changelogEntryNote"
        Layout.fillWidth: true
        visible: tile.note.length > 0
        text: tile.note
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.Medium
        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        color: Theme.colors.onSurfaceVariant
    }
    Text {
        objectName: "changelogEntryText"
        Layout.fillWidth: true
        text: tile.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        color: tile.muted ? Theme.colors.onSurfaceVariant : Theme.colors.onSurface
    }
}
