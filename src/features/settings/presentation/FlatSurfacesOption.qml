import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// Flat Surfaces, and while it is on the three areas it applies to.
ColumnLayout {
    id: option
    property bool flatSurfaces: false
    property bool surfaces: true
    property bool nowPlaying: true
    property bool artworkText: true
    property Component adornment: null
    // The tag of the first area row.
    property Component areasAdornment: null
    // The two tagged parts: the switch, and the area rows, which only show
    // while Flat Surfaces is on.
    readonly property Item switchRow: switchRow
    readonly property Item areasRows: areasRows
    signal flatSurfacesChosen(bool on)
    // area: a FlatSurfaces.FlatArea.
    signal areaChosen(int area, bool on)

    Layout.fillWidth: true
    spacing: 0

    TarloSwitchListTile {
        id: switchRow
        objectName: "flatSurfacesSwitch"
        Layout.fillWidth: true
        horizontalInset: option.AppearanceLayout.horizontalInset
        title: "Flat Surfaces"
        adornment: option.adornment
        subtitle: "Solid colors without glows, gradients, shadows or blur. Now Playing Artwork becomes a solid color."
        value: option.flatSurfaces
        changeHandler: on => option.flatSurfacesChosen(on)
    }
    AppearanceSubOptionReveal {
        id: areasRows
        objectName: "flatAreasOption"
        shown: option.flatSurfaces
        ColumnLayout {
            spacing: 0
            Repeater {
                model: [
                    { key: "flatAreaSurfaces", area: FlatSurfaces.FlatArea.surfaces, shown: "surfaces", title: "Panels and Shadows",
                      subtitle: "Solid panels and washes with no shadows, gradients or blur." },
                    { key: "flatAreaNowPlaying", area: FlatSurfaces.FlatArea.nowPlaying, shown: "nowPlaying", title: "Now Playing",
                      subtitle: "A solid Now Playing screen and mini player." },
                    { key: "flatAreaArtworkText", area: FlatSurfaces.FlatArea.artworkText, shown: "artworkText", title: "Text Over Artwork",
                      subtitle: "Keep album art clear, with titles below the cover." }]
                delegate: TarloSwitchListTile {
                    required property var modelData
                    objectName: modelData.key
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    horizontalInset: option.AppearanceLayout.horizontalInset
                    title: modelData.title
                    subtitle: modelData.subtitle
                    adornment: modelData.area === FlatSurfaces.FlatArea.surfaces ? option.areasAdornment : null
                    value: option[modelData.shown]
                    changeHandler: on => option.areaChosen(modelData.area, on)
                }
            }
        }
    }
}
