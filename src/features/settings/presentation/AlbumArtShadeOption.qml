import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// A solid shade behind album titles, optionally in the cover's colour; not
// available while flat text over artwork is on.
ColumnLayout {
    id: option
    property bool shade: false
    property bool coverColor: false
    property bool available: true
    property Component adornment: null
    signal shadeChosen(bool on)
    signal coverColorChosen(bool on)

    Layout.fillWidth: true
    spacing: 0

    TarloSwitchListTile {
        objectName: "albumArtShadeSwitch"
        Layout.fillWidth: true
        horizontalInset: option.AppearanceLayout.horizontalInset
        title: "Album Art Shade"
        adornment: option.adornment
        subtitle: "A solid shade behind album titles for easier reading."
                  + (option.available ? "" : "\nAlbum titles sit below the art while Flat text over artwork is on.")
        value: option.shade
        changeHandler: option.available ? (on => option.shadeChosen(on)) : null
    }
    AppearanceSubOptionReveal {
        shown: option.shade
        TarloSwitchListTile {
            objectName: "albumArtCoverColorSwitch"
            horizontalInset: option.AppearanceLayout.horizontalInset
            x: 16
            title: "Use Cover Color"
            subtitle: "Tint the shade with a color from each cover."
            value: option.coverColor
            changeHandler: option.available ? (on => option.coverColorChosen(on)) : null
        }
    }
}
