import QtQuick
import Tarlo 1.0

// The small glyph of an information cell, by the cell's icon name.
Text {
    property string name: ""
    readonly property var glyphs: ({
        "info_outline": "\u24D8", "volume_up": "\u25C1)", "volume_down": "\u25C1", "queue_music": "\u2261",
        "calendar_today": "\u25A6", "speed": "\u25D4", "star_outline": "\u2606", "transform": "\u21C4"
    })
    text: glyphs[name] !== undefined ? glyphs[name] : ""
    textFormat: Text.PlainText
    font.pixelSize: 14
    opacity: 0.72
    color: Theme.colors.onSurface
    Accessible.ignored: true
}
