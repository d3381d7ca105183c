import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The weekly page's actions: Play, Shuffle, Download Album and Match, each
// enabled as the view-model says; Match shows a spinner and its progress
// while the playlist is matched again. A centred wrap: a line that fits is
// centred in the bar's width; longer ones wrap.
Item {
    id: bar
    objectName: "weeklyActions"
    property var model: null
    implicitHeight: actions.height
    height: implicitHeight

    Flow {
        id: actions
        readonly property real naturalWidth: {
            let sum = 0
            for (let i = 0; i < children.length; ++i)
                sum += children[i].width + (i > 0 ? spacing : 0)
            return sum
        }
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(bar.width, naturalWidth)
        spacing: 10

        TarloButton {
            objectName: "weeklyPlayButton"
            enabled: bar.model.canPlay
            text: "Play"
            iconName: "play_arrow"
            Accessible.name: "Play"
            onClicked: bar.model.play(false)
        }
        TarloButton {
            objectName: "weeklyShuffleButton"
            tonal: true
            enabled: bar.model.canPlay
            text: "Shuffle"
            iconName: "shuffle"
            Accessible.name: "Shuffle"
            onClicked: bar.model.play(true)
        }
        EntitySecondaryAction {
            key: "weeklyDownloadButton"
            enabled: bar.model.canDownload
            icon: "download"
            label: "Download Album"
            onTriggered: bar.model.downloadAlbum()
        }
        Row {
            spacing: 6
            TarloBusyIndicator {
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
                icon: bar.model.matching ? "" : "sync"
                label: bar.model.matchLabel
                onTriggered: bar.model.rematch()
            }
        }
    }
}
