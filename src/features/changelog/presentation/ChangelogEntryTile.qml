import QtQuick
import Tarlo 1.0

// One change: where it applies (when it says so), then its text.
Column {
    id: tile
    property string text: ""
    property string note: ""
    property bool muted: false

    spacing: 2
    Text {
        objectName: "changelogEntryNote"
        width: parent.width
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
        width: parent.width
        text: tile.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        color: tile.muted ? Theme.colors.onSurfaceVariant : Theme.colors.onSurface
    }
}
