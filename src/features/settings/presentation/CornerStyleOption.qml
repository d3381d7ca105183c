import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// Pill, Soft, Square, each with a box glyph rounded as that style's
// controls are (radius min(control radius / 2.5, 9)).
AppearanceChoiceSection {
    id: option
    objectName: "cornerStyleOption"
    property string cornerStyle: "rounded"
    signal cornerStyleChosen(string style)
    title: "Corner Style"
    spaceAbove: 16
    AppearanceSegmentedChoice {
        objectName: "cornerStyleSelector"
        showCheck: false
        choices: [{ value: "rounded", label: "Pill" }, { value: "soft", label: "Soft" },
                  { value: "square", label: "Square" }]
        current: option.cornerStyle
        onChosen: value => option.cornerStyleChosen(value)
        glyph: Component {
            Rectangle {
                objectName: "cornerStyleGlyph-" + parent.value // qmllint disable type
                implicitWidth: 30
                implicitHeight: 18
                color: "transparent"
                border.width: 2
                border.color: Theme.colors.onSurface
                radius: parent.value === "soft" ? 5.6 : parent.value === "square" ? 1.6 : 9 // qmllint disable type
            }
        }
    }
}
