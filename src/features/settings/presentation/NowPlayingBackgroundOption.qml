import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

AppearanceChoiceSection {
    id: option
    objectName: "nowPlayingBackgroundOption"
    property int background: SettingsEnums.NowPlayingBackground.tinted
    signal backgroundChosen(int background)
    title: "Now Playing Background"
    spaceAbove: 8
    AppearanceSegmentedChoice {
        objectName: "nowPlayingBackgroundSelector"
        choices: [{ value: SettingsEnums.NowPlayingBackground.tinted, name: "tinted", label: "Art-Tinted" },
                  { value: SettingsEnums.NowPlayingBackground.artwork, name: "artwork", label: "Artwork" },
                  { value: SettingsEnums.NowPlayingBackground.plain, name: "plain", label: "Plain" }]
        current: option.background
        onChosen: value => option.backgroundChosen(value)
    }
}
