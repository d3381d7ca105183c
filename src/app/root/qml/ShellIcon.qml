import QtQuick
import Tarlo 1.0

// A named icon of the shell, drawn as a glyph.
Text {
    id: icon
    property string name: ""
    property real size: 24
    readonly property var glyphs: ({
        home_outlined: "\u2302", home_rounded: "\u2302",
        library_music_outlined: "\u266B", library_music_rounded: "\u266B",
        search: "\u2315", search_rounded: "\u2315",
        settings_outlined: "\u2699", settings_rounded: "\u2699",
        lyrics: "\u266A", close: "\u2715", queue: "\u2630",
        picture_in_picture: "\u29C9", desktop_windows: "\u25A3", refresh: "\u21BB"
    })
    text: glyphs[name] || ""
    textFormat: Text.PlainText
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
