import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

AppearanceChoiceSection {
    id: option
    objectName: "nowPlayingBackgroundOption"
    property string background: "tinted"
    signal backgroundChosen(string background)
    title: "Now Playing Background"
    spaceAbove: 8
    AppearanceSegmentedChoice {
        objectName: "nowPlayingBackgroundSelector"
        choices: [{ value: "tinted", label: "Art-Tinted" }, { value: "artwork", label: "Artwork" },
                  { value: "plain", label: "Plain" }]
        current: option.background
        onChosen: value => option.backgroundChosen(value)
    }
}
