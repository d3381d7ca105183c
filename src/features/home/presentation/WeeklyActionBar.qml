import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The weekly page's actions: Play, Shuffle, Download Album and Match, each
// enabled as the view-model says; Match shows a spinner and its progress
// while the playlist is matched again.
Flow {
    id: bar
    objectName: "weeklyActions"
    property var model: null
    spacing: 10

    TarloButton {
        objectName: "weeklyPlayButton"
        enabled: bar.model.canPlay
        text: "\u25B6  Play"
        Accessible.name: "Play"
        onClicked: bar.model.play(false)
    }
    TarloButton {
        objectName: "weeklyShuffleButton"
        tonal: true
        enabled: bar.model.canPlay
        text: "\u21C4  Shuffle"
        Accessible.name: "Shuffle"
        onClicked: bar.model.play(true)
    }
    EntitySecondaryAction {
        key: "weeklyDownloadButton"
        enabled: bar.model.canDownload
        icon: "\u2B07"
        label: "Download Album"
        onTriggered: bar.model.downloadAlbum()
    }
    Row {
        spacing: 6
        BusyIndicator {
            objectName: "weeklyMatchSpinner"
            visible: bar.model.matching
            running: visible
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
        }
        EntitySecondaryAction {
            key: "weeklyMatchButton"
            enabled: bar.model.canMatch
            icon: bar.model.matching ? "" : "\u27F3"
            label: bar.model.matchLabel
            onTriggered: bar.model.rematch()
        }
    }
}
