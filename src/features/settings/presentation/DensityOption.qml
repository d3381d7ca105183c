import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

AppearanceChoiceSection {
    id: option
    objectName: "densityOption"
    property string density: "comfortable"
    signal densityChosen(string density)
    title: "Density"
    spaceAbove: 8
    description: "Spacing for Home, track lists, playlists and artist lists."
    AppearanceSegmentedChoice {
        objectName: "densitySelector"
        choices: [{ value: "comfortable", label: "Comfortable", icon: "density_medium" },
                  { value: "compact", label: "Compact", icon: "density_small" }]
        current: option.density
        onChosen: value => option.densityChosen(value)
    }
}
