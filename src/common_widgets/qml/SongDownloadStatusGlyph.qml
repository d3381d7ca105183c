import QtQuick
import Tarlo 1.0

// The compact download mark after a title: a 14 px glyph and 4 px of room
// for a downloaded, downloading or queued song; nothing at all otherwise.
// Its visuals are hidden from assistive tools; the label and the value
// (the percentage while downloading) stand for them.
Item {
    id: glyph
    property SongStatusSource source: null
    property string songId: ""
    readonly property alias downloadState: statusState

    SongDownloadStatusState {
        id: statusState
        source: glyph.source
        songId: glyph.songId
    }

    visible: statusState.glyphShown
    implicitWidth: statusState.glyphShown ? 18 : 0
    implicitHeight: statusState.glyphShown ? 14 : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: statusState.glyphLabel
    Accessible.description: statusState.glyphValue

    Loader {
        objectName: statusState.glyphKey
        width: 14
        height: 14
        active: statusState.glyphShown
        sourceComponent: statusState.status === SongDownloads.SongDownloadStatus.downloaded ? downloadedMark
                         : statusState.status === SongDownloads.SongDownloadStatus.downloading ? ringMark : queuedMark
    }
    Component {
        id: downloadedMark
        ShellIcon { name: "offline_pin"; size: 14; color: Theme.colors.success }
    }
    Component {
        id: ringMark
        Item {
            ProgressRing {
                anchors.fill: parent
                strokeWidth: 1.75
                progress: statusState.progress
                color: Theme.colors.primary
            }
            ShellIcon { anchors.centerIn: parent; name: "arrow_downward"; size: 8; color: Theme.colors.primary }
        }
    }
    Component {
        id: queuedMark
        DashedRing { color: Qt.alpha(Theme.colors.primary, 0.5) }
    }
}
