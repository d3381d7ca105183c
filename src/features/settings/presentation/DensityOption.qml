import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

AppearanceChoiceSection {
    id: option
    objectName: "densityOption"
    property int density: SettingsEnums.TarloDensity.comfortable
    signal densityChosen(int density)
    title: "Density"
    spaceAbove: 8
    description: "Spacing for Home, track lists, playlists and artist lists."
    AppearanceSegmentedChoice {
        objectName: "densitySelector"
        choices: [{ value: SettingsEnums.TarloDensity.comfortable, name: "comfortable", label: "Comfortable", icon: "density_medium" },
                  { value: SettingsEnums.TarloDensity.compact, name: "compact", label: "Compact", icon: "density_small" }]
        current: option.density
        onChosen: value => option.densityChosen(value)
    }
}
