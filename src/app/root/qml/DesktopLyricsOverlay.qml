import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The desktop now-playing page over the workspace's content: a header with
// the track and a close button, and the playing song's lyrics below.
Rectangle {
    id: overlay
    objectName: "desktopLyricsOverlay"
    property AppShellState shellState: null
    property DesktopLyricsOverlayState lyrics: null
    color: Theme.colors.surfaceContainerLowest
    Component.onCompleted: lyrics = shellState !== null ? shellState.createLyricsOverlay(overlay) : null

    // Taps fall through to nothing below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Rectangle {
        id: header
        objectName: "desktopLyricsHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 56
        color: "transparent"
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            ShellIcon { name: "lyrics"; size: 20; color: Theme.colors.primary; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Lyrics"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                font.pixelSize: 14
                font.weight: Font.Medium
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 1
                height: 28
                color: Theme.colors.outlineVariant
                opacity: 0.56
            }
            Column {
                id: trackContext
                objectName: "desktopLyricsTrackContext"
                anchors.verticalCenter: parent.verticalCenter
                width: header.width - 200
                Accessible.role: Accessible.StaticText
                Accessible.name: overlay.lyrics !== null ? overlay.lyrics.trackContextLabel : ""
                MarqueeText {
                    objectName: "desktopLyricsTitle"
                    width: parent.width
                    text: overlay.lyrics !== null ? overlay.lyrics.displayTitle : ""
                    repeatCount: 2
                    Accessible.ignored: true
                }
                Text {
                    objectName: "desktopLyricsArtist"
                    width: parent.width
                    text: overlay.lyrics !== null ? overlay.lyrics.displayArtist : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.onSurfaceVariant
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    font.pixelSize: 11
                    Accessible.ignored: true
                }
            }
        }
        TarloTooltip {
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            message: "Close"
            Button {
                objectName: "desktopLyricsClose"
                width: 40
                height: 40
                flat: true
                Accessible.name: "Close"
                contentItem: ShellIcon { name: "close"; size: 18; color: Theme.colors.onSurfaceVariant }
                onClicked: overlay.shellState.toggleDesktopLyricsOverlay()
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.colors.outlineVariant
            opacity: 0.4
        }
    }

    Item {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        readonly property string status: overlay.lyrics !== null ? overlay.lyrics.status : "none"

        Text {
            objectName: "desktopLyricsEmpty"
            visible: content.status === "none"
            anchors.centerIn: parent
            text: "No Lyrics Available"
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
            opacity: 0.6
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 16
        }
        BusyIndicator {
            objectName: "desktopLyricsLoading"
            visible: content.status === "loading"
            running: visible
            anchors.centerIn: parent
        }
        Column {
            objectName: "desktopLyricsFailed"
            visible: content.status === "failed"
            anchors.centerIn: parent
            spacing: 12
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No Lyrics Available"
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                opacity: 0.6
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                font.pixelSize: 16
            }
            Button {
                objectName: "desktopLyricsRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                flat: true
                text: "\u21BB Retry"
                onClicked: overlay.lyrics.retry()
            }
        }
        Loader {
            anchors.fill: parent
            active: content.status === "ready"
            sourceComponent: LyricsDisplay {
                Component.onCompleted: overlay.lyrics.attachDisplay(displayState)
            }
        }
    }
}
