import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The artist's "This Is" page in its desktop form: the header with the
// artwork and actions, then every top track by rank; rows without a song
// say whether they are still being matched or unavailable.
FocusScope {
    id: screen
    objectName: "artistTopTracksScreen"
    property var model: null
    signal back()
    readonly property string bodyState: model ? model.bodyState : "loading"

    Rectangle {
        id: bar
        objectName: "artistTopTracksBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "artistTopTracksBack"
                text: "\u2190"
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "artistTopTracksTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : "Playlist"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }

    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.bodyState === "loading" || screen.bodyState === "tracksLoading" ? shimmer
                       : screen.bodyState === "error" ? artistError
                       : screen.bodyState === "notFound" ? notFound
                       : screen.bodyState === "tracksError" ? tracksError
                       : screen.bodyState === "empty" ? empty
                       : list
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "artistTopTracksLoading"; rowCount: 8; leadingSize: 48 }
    }
    Component {
        id: artistError
        ErrorState {
            objectName: "artistTopTracksArtistError"
            title: "Could Not Load Artist Details"
            canRetry: true
            onRetry: screen.model.retry()
        }
    }
    Component {
        id: notFound
        EmptyState {
            objectName: "artistTopTracksNotFound"
            title: "Artist Not Found"
            message: "This artist is not available in local data."
            icon: "\u2298"
        }
    }
    Component {
        id: tracksError
        ErrorState {
            objectName: "artistTopTracksError"
            title: "Failed to Load Top Tracks"
            canRetry: true
            onRetry: screen.model.retryTracks()
        }
    }
    Component {
        id: empty
        EmptyState {
            objectName: "artistTopTracksEmpty"
            title: "No Top Tracks"
            message: "No top songs are available for this artist."
            icon: "\u2630"
        }
    }

    Component {
        id: list
        ListView {
            id: rows
            objectName: "artistTopTracksList"
            clip: true
            model: screen.model.rows
            header: Rectangle {
                objectName: "artist-top-tracks-desktop-header"
                width: rows.width
                height: 248
                color: Theme.colors.surfaceContainerHigh
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 24
                    anchors.rightMargin: 24
                    anchors.topMargin: 24
                    anchors.bottomMargin: 20
                    spacing: 28
                    CoverArtImage {
                        objectName: "artistTopTracksArtwork"
                        Layout.alignment: Qt.AlignBottom
                        implicitWidth: 200
                        implicitHeight: 200
                        size: 200
                        coverArtId: screen.model.coverArtIds.length > 0 ? screen.model.coverArtIds[0] : ""
                        placeholderIcon: "\u2630"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        spacing: 8
                        Text {
                            objectName: "artistTopTracksHeading"
                            Layout.fillWidth: true
                            text: screen.model.title
                            textFormat: Text.PlainText
                            font.pixelSize: 36
                            font.weight: Font.ExtraBold
                            elide: Text.ElideRight
                            color: Theme.colors.onSurface
                        }
                        Text {
                            objectName: "artistTopTracksSubtitle"
                            text: screen.model.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.colors.onSurfaceVariant
                        }
                        EntityActionBar {
                            Layout.topMargin: 12
                            enabled: screen.model.canPlay
                            playKey: "artist-top-tracks-play"
                            shuffleKey: "artist-top-tracks-shuffle"
                            onPlay: screen.model.play(false)
                            onShuffle: screen.model.play(true)
                        }
                    }
                }
            }
            delegate: AdaptiveTrackRow {
                required property var modelData
                required property int index
                objectName: "artistTopTracksRow-" + modelData.rank
                width: rows.width
                title: modelData.title
                artist: modelData.artist
                album: modelData.album
                durationSeconds: modelData.duration
                isRemote: modelData.isRemote
                opacity: modelData.status === "unavailable" ? 0.58 : 1
                leadingWidth: 82
                leading: Component {
                    Row {
                        spacing: 8
                        Text {
                            width: 30
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.rank
                            font.pixelSize: 16
                            color: Theme.colors.onSurfaceVariant
                            opacity: 0.65
                        }
                        CoverArtImage {
                            width: 44
                            height: 44
                            size: 44
                            coverArtId: modelData.coverArt
                            isRemoteSource: modelData.isRemote
                        }
                    }
                }
                matchStatusLabel: modelData.hasSong ? null : statusLabel
                property Component statusLabel: Component {
                    TrackMatchStatusLabel { kind: modelData.status }
                }
                trailingWidth: 96
                trailing: modelData.hasSong ? null : searchButton
                property Component searchButton: Component {
                    ToolButton {
                        objectName: "artistTopTracksSearch-" + modelData.rank
                        enabled: modelData.status !== "matching"
                        text: modelData.status === "matching" ? "\u231B" : "\u2315"
                        ToolTip.text: modelData.status === "matching" ? "Matching" : "Search"
                        ToolTip.visible: hovered
                        onClicked: screen.model.searchRow(index)
                    }
                }
                onTapped: if (modelData.hasSong) screen.model.tapRow(index)
            }
            footer: Item { width: rows.width; height: 80 }
        }
    }
}
