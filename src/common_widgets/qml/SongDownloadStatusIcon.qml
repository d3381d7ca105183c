import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A song's download state as a 40 px control: a download button, the
// cached mark (pressed to download), a ring while queued or downloading,
// and the downloaded check (pressed to delete, after asking). The state
// comes from the song's download cell. startDownload() is the caller's.
TarloTooltip {
    id: statusIcon
    property SongStatusSource source: null
    property string songId: ""
    readonly property alias downloadState: statusState
    readonly property int status: statusState.status
    signal startDownload()

    SongDownloadStatusState {
        id: statusState
        source: statusIcon.source
        songId: statusIcon.songId
    }

    message: statusState.tooltip
    implicitWidth: 40
    implicitHeight: 40

    // Keyboard focus on the control, as a Tab would give it.
    function takeFocus() {
        if (form.item)
            form.item.forceActiveFocus(Qt.TabFocusReason) // qmllint disable type
    }

    Loader {
        id: form
        width: 40
        height: 40
        sourceComponent: statusState.isButton ? buttonForm : ringForm
    }

    Component {
        id: buttonForm
        TarloButton {
            id: button
            kind: "text"
            objectName: "songDownloadStatusButton"
            padding: 8
            flat: true
            Accessible.name: statusState.tooltip
            contentItem: ShellIcon {
                name: statusState.icon
                size: statusState.status === SongDownloads.SongDownloadStatus.cached ? 20.4 : 24
                color: statusState.status === SongDownloads.SongDownloadStatus.cached ? Theme.colors.tertiary
                       : statusState.status === SongDownloads.SongDownloadStatus.downloaded ? Theme.colors.success
                       : Theme.colors.onSurfaceVariant
            }
            background: Rectangle {
                radius: width / 2
                color: Theme.colors.onSurface
                opacity: button.down ? 0.12 : button.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
            }
            onClicked: {
                if (statusState.status === SongDownloads.SongDownloadStatus.downloaded) {
                    statusState.removeDownload(button)
                } else {
                    Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, HapticKinds.Haptic.confirm)
                    statusIcon.startDownload()
                }
            }
        }
    }
    Component {
        id: ringForm
        Item {
            objectName: "songDownloadStatusProgress"
            Accessible.role: Accessible.ProgressBar
            Accessible.name: statusState.tooltip
            ProgressRing {
                id: ring
                anchors.centerIn: parent
                width: 18
                height: 18
                strokeWidth: 2.5
                indeterminate: statusState.status === SongDownloads.SongDownloadStatus.queued
                progress: statusState.progress
                color: indeterminate ? Qt.alpha(Theme.colors.primary, 0.5) : Theme.colors.primary
                RotationAnimator on rotation {
                    running: ring.indeterminate && ring.visible && !Theme.reduceMotion
                    from: 0
                    to: 360
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
    }
}
