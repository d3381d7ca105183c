import QtQuick
import Tarlo 1.0

// A vertical wash over artwork in the colour style's dark base: one stop
// per alpha (0..255), at the given positions or spread evenly. Square, it
// is one two-stop band between each pair of neighbouring stops; over a
// rounded card (radius above 0) one painted box that rounds its own corners,
// since the card's clip is square.
Item {
    id: scrim
    property var alphas: [0, 199]
    property var stops: []
    property real radius: 0
    readonly property color base: Theme.colors.darkBase !== undefined ? Theme.colors.darkBase : "black"
    readonly property var positions: {
        const n = alphas.length
        const given = stops && stops.length === n
        const out = []
        for (let i = 0; i < n; ++i)
            out.push(given ? stops[i] : n > 1 ? i / (n - 1) : 0)
        return out
    }

    RoundedGradientBox {
        objectName: "artworkScrimRounded"
        anchors.fill: parent
        visible: scrim.radius > 0
        radius: scrim.radius
        positions: scrim.positions
        colors: scrim.alphas.map(alpha => Qt.alpha(scrim.base, alpha / 255))
    }
    Repeater {
        model: scrim.radius > 0 ? 0 : Math.max(0, scrim.alphas.length - 1)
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
