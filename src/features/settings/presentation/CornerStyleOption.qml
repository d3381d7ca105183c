import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// Pill, Soft, Square, each with a box glyph rounded as that style's
// controls are (radius min(control radius / 2.5, 9)).
AppearanceChoiceSection {
    id: option
    objectName: "cornerStyleOption"
    property int cornerStyle: SettingsEnums.TarloCornerStyle.rounded
    signal cornerStyleChosen(int style)
    title: "Corner Style"
    spaceAbove: 16
    AppearanceSegmentedChoice {
        objectName: "cornerStyleSelector"
        showCheck: false
        choices: [{ value: SettingsEnums.TarloCornerStyle.rounded, name: "rounded", label: "Pill" },
                  { value: SettingsEnums.TarloCornerStyle.soft, name: "soft", label: "Soft" },
                  { value: SettingsEnums.TarloCornerStyle.square, name: "square", label: "Square" }]
        current: option.cornerStyle
        onChosen: value => option.cornerStyleChosen(value)
        glyph: Component {
            Rectangle {
                objectName: "cornerStyleGlyph-" + parent.name // qmllint disable type
                implicitWidth: 30
                implicitHeight: 18
                color: "transparent"
                border.width: 2
                border.color: Theme.colors.onSurface
                radius: parent.value === SettingsEnums.TarloCornerStyle.soft ? 5.6 : parent.value === SettingsEnums.TarloCornerStyle.square ? 1.6 : 9 // qmllint disable type
            }
        }
    }
}
