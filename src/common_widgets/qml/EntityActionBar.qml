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

    // The icon, then the label unless compact, in the button's ink.
    component IconLabel: Item {
        id: label
        property TarloButton button: null
        property string icon: ""
        property bool compact: false
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        opacity: label.button && label.button.enabled ? 1 : 0.38
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            ShellIcon {
                name: label.icon
                size: label.compact ? 24 : 18
                color: label.button ? label.button.ink : Theme.colors.onSurface
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: !label.compact
                anchors.verticalCenter: parent.verticalCenter
                text: label.button ? label.button.text : ""
                textFormat: Text.PlainText
                font: label.button ? label.button.font : Qt.font({})
                color: label.button ? label.button.ink : Theme.colors.onSurface
            }
        }
    }

    TarloTooltip {
        message: bar.compact ? "Play" : ""
        TarloButton {
            id: playButton
            objectName: bar.playKey
            text: "Play"
            Accessible.name: "Play"
            width: bar.compact ? 48 : implicitWidth
            height: bar.compact ? 48 : implicitHeight
            leftPadding: bar.compact ? 0 : 16
            rightPadding: bar.compact ? 0 : 24
            contentItem: IconLabel { button: playButton; icon: "play_arrow"; compact: bar.compact }
            onClicked: bar.play()
        }
    }
    TarloTooltip {
        message: bar.compact ? "Shuffle" : ""
        TarloButton {
            id: shuffleButton
            objectName: bar.shuffleKey
            tonal: true
            text: "Shuffle"
            Accessible.name: "Shuffle"
            width: bar.compact ? 48 : implicitWidth
            height: bar.compact ? 48 : implicitHeight
            leftPadding: bar.compact ? 0 : 16
            rightPadding: bar.compact ? 0 : 24
            contentItem: IconLabel { button: shuffleButton; icon: "shuffle"; compact: bar.compact }
            onClicked: bar.shuffle()
        }
    }
    Flow {
        id: more
        spacing: 8
    }
}
