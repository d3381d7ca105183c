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
        picture_in_picture: "\u29C9", desktop_windows: "\u25A3", refresh: "\u21BB",
        play_arrow_outlined: "\u25B7", queue_music_outlined: "\u2630", playlist_add_outlined: "\u2261",
        playlist_add: "\u2261", favorite: "\u2665", favorite_border: "\u2661", star_outline: "\u2606",
        person_outline: "\u263A", album_outlined: "\u25CE", open_in_new: "\u2197", shuffle: "\u21C4",
        download_outlined: "\u2193", delete_outline: "\u2717", delete_filled: "\u2716",
        drag_indicator: "\u2059", drag_handle: "\u2261", music_off: "\u2298", clear_all: "\u2263",
        queue_music: "\u2630",
        schedule: "\u25F7", check_circle: "\u2714", offline_pin: "\u2714", arrow_downward: "\u2193",
        more_horiz: "\u22EF", star: "\u2605", grid_view: "\u25A6",
        new_releases_outlined: "\u2739", equalizer_rounded: "\u2637", speed_rounded: "\u25F7",
        headphones_outlined: "\u260A", bolt_outlined: "\u26A1", translate_rounded: "\u03B1",
        sync_rounded: "\u21BB", desktop_windows_outlined: "\u25A3", picture_in_picture_alt_outlined: "\u25A4",
        tune_rounded: "\u2632", graphic_eq_rounded: "\u2248", queue_music_rounded: "\u2630",
        chevron_right_rounded: "\u203A", auto_awesome_outlined: "\u2728",
        play_arrow: "\u25B7", album: "\u25CE", person: "\u263A", explore: "\u2609",
        remove_circle_outline: "\u2296"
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
