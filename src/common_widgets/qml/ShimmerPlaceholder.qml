import QtQuick
import Tarlo 1.0

// A grey block with a light band sweeping left to right every 1.4 s, where
// text or artwork is still loading.
Rectangle {
    id: shimmer
    property real phase: 0
    // The theme's highest container colour, its surface without one.
    readonly property color baseColor: Theme.colors.surfaceContainerHighest !== undefined
                                       ? Theme.colors.surfaceContainerHighest : Theme.colors.surface
    readonly property color highlightColor: Theme.colors.surface
    color: baseColor
    clip: true

    // Repeated without end, reduced motion or not; it rests only while
    // hidden, where nothing of it shows.
    NumberAnimation on phase { // qmllint disable property
        objectName: "shimmerSweep"
        from: 0; to: 1
        duration: 1400
        loops: Animation.Infinite
        running: shimmer.visible
    }

    // The gradient runs from 2 * phase - 1 (on a -1..1 scale) to the right
    // edge; left of its start the first stop's colour holds.
    Rectangle {
        objectName: "shimmerBand"
        x: shimmer.width * shimmer.phase
        width: shimmer.width - x
        height: shimmer.height
        radius: shimmer.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.1; color: shimmer.baseColor }
            GradientStop { position: 0.5; color: shimmer.highlightColor }
            GradientStop { position: 0.9; color: shimmer.baseColor }
        }
    }
}
