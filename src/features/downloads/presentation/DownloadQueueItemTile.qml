import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// One row of the download queue: artwork, title, artist, the transfer's
// progress or its failure, and retry or cancel. Also the library's
// Downloaded page's row.
Rectangle {
    id: tile
    property string title: ""
    property string artist: ""
    property bool showsArtistLine: false
    // A song of the outside catalogue: its artist line carries the remote mark.
    property bool isExternal: false
    property string coverArt: ""
    property bool downloading: false
    property real progress: 0
    property bool indeterminate: true
    property bool failed: false
    property string failureText: ""
    property string failureAnnouncement: ""
    property bool canCopyError: false
    property string songId: ""
    property PlaybackIndicatorSource indicators: null
    // "square", "circle" or another shape of the placeholder's corners.
    property string coverShape: ""
    readonly property bool selected: indicator.active
    signal retry()
    signal cancel()
    signal copyError()

    implicitHeight: Math.max(64, column.implicitHeight + 16)
    color: selected ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.08)
                    : "transparent"

    SongPlaybackIndicator {
        id: indicator
        source: tile.indicators
        songId: tile.songId
    }

    // A long press or a secondary click copies the error; a tap does nothing.
    // Left presses count too, or a long press with the primary button (the
    // one a touch screen sends) would never reach it.
    MouseArea {
        objectName: "downloadQueueItemErrorArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => { if (mouse.button === Qt.RightButton && tile.canCopyError) tile.copyError() }
        onPressAndHold: mouse => {
            if (!tile.canCopyError)
                return
            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
            tile.copyError()
        }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        spacing: 12

        ArtworkPlaybackMarker {
            objectName: "downloadQueueItemArtwork"
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            playbackState: indicator.state
            CoverArtImage {
                anchors.fill: parent
                visible: tile.coverArt.length > 0
                coverArtId: tile.coverArt
                size: 48
                fetchSize: 96
                placeholderIcon: "album"
            }
            Rectangle {
                objectName: "downloadQueueItemPlaceholder"
                anchors.fill: parent
                visible: tile.coverArt.length === 0
                radius: tile.coverShape === "square" ? 0 : tile.coverShape === "circle" ? width / 2 : 8
                color: Theme.colors.surfaceContainerHigh
                ShellIcon {
                    size: 18
                    anchors.centerIn: parent
                    name: "music_note"
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }

        ColumnLayout {
            id: column
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "downloadQueueItemTitle"
                Layout.fillWidth: true
                text: tile.title
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: tile.selected ? Theme.colors.primary : Theme.colors.onSurface
            }
            RowLayout {
                Layout.fillWidth: true
                visible: tile.showsArtistLine
                spacing: 4
                // Made only for a remote song: most queued songs are the library's.
                Loader {
                    active: tile.isExternal
                    visible: active
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: RemoteSourceIndicator { objectName: "downloadQueueItemRemote"; variant: RemoteSource.RemoteSourceIndicatorVariant.inline_ }
                }
                Label {
                    objectName: "downloadQueueItemArtist"
                    Layout.fillWidth: true
                    text: tile.artist
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: Theme.colors.onSurfaceVariant
                }
            }
            TarloProgressBar {
                objectName: "downloadQueueItemProgress"
                Layout.fillWidth: true
                visible: tile.downloading
                indeterminate: tile.indeterminate
                value: tile.progress
            }
            Label {
                objectName: "downloadQueueItemFailure"
                Layout.fillWidth: true
                visible: tile.failed
                text: tile.failureText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.error
                Accessible.name: tile.failureAnnouncement
            }
        }

        TarloIconButton {
            objectName: tile.failed ? "downloadQueueItemRetry" : "downloadQueueItemCancel"
            text: IconSet.glyph(tile.failed ? "refresh" : "close")
            font.family: IconSet.family
            ToolTip.visible: hovered
            ToolTip.text: tile.failed ? "Retry Failed" : "Cancel Download"
            Accessible.name: ToolTip.text
            onClicked: tile.failed ? tile.retry() : tile.cancel()
        }
    }
}
