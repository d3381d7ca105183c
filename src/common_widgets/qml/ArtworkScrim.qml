import QtQuick
import Tarlo 1.0

// A vertical wash over artwork in the colour style's dark base: one stop
// per alpha (0..255), at the given positions or spread evenly. Drawn as
// one two-stop band between each pair of neighbouring stops.
Item {
    id: scrim
    property var alphas: [0, 199]
    property var stops: []
    readonly property color base: Theme.colors.darkBase !== undefined ? Theme.colors.darkBase : "black"
    readonly property var positions: {
        const n = alphas.length
        const given = stops && stops.length === n
        const out = []
        for (let i = 0; i < n; ++i)
            out.push(given ? stops[i] : n > 1 ? i / (n - 1) : 0)
        return out
    }

    Repeater {
        model: Math.max(0, scrim.alphas.length - 1)
        Rectangle {
            required property int index
            readonly property real bandStart: scrim.positions[index]
            readonly property real bandEnd: scrim.positions[index + 1]
            readonly property color startColor: Qt.alpha(scrim.base, scrim.alphas[index] / 255)
            readonly property color endColor: Qt.alpha(scrim.base, scrim.alphas[index + 1] / 255)
            y: bandStart * scrim.height
            width: scrim.width
            height: Math.max(0, (bandEnd - bandStart) * scrim.height)
            gradient: Gradient {
                GradientStop { position: 0; color: startColor }
                GradientStop { position: 1; color: endColor }
            }
        }
    }
}
