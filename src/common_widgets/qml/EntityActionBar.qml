import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Play and Shuffle at the head of an album, artist or playlist, followed by
// the screen's further actions; compact: round icon buttons with tooltips.
Flow {
    id: bar
    property bool compact: false
    property string playKey: "entityPlay"
    property string shuffleKey: "entityShuffle"
    default property alias actions: more.data
    signal play()
    signal shuffle()

    spacing: 8

    TarloTooltip {
        message: bar.compact ? "Play" : ""
        TarloButton {
            objectName: bar.playKey
            text: "Play"
            Accessible.name: "Play"
            width: bar.compact ? 48 : implicitWidth
            height: bar.compact ? 48 : implicitHeight
            leftPadding: bar.compact ? 0 : 16
            rightPadding: bar.compact ? 0 : 24
            iconName: "play_arrow"
            iconSize: bar.compact ? 24 : 18
            display: bar.compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
            onClicked: bar.play()
        }
    }
    TarloTooltip {
        message: bar.compact ? "Shuffle" : ""
        TarloButton {
            objectName: bar.shuffleKey
            tonal: true
            text: "Shuffle"
            Accessible.name: "Shuffle"
            width: bar.compact ? 48 : implicitWidth
            height: bar.compact ? 48 : implicitHeight
            leftPadding: bar.compact ? 0 : 16
            rightPadding: bar.compact ? 0 : 24
            iconName: "shuffle"
            iconSize: bar.compact ? 24 : 18
            display: bar.compact ? AbstractButton.IconOnly : AbstractButton.TextBesideIcon
            onClicked: bar.shuffle()
        }
    }
    Flow {
        id: more
        spacing: 8
    }
}
