import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The chart page in its desktop form: the header with the mosaic of the
// matched covers and the actions, then every chart track by rank; rows
// without a song are dimmed, still matching or searchable.
FocusScope {
    id: screen
    objectName: "trendingScreen"
    property var model: null
    signal back()
    readonly property string bodyState: model ? model.bodyState : "loading"

    // After the first frame: the chart is wanted in the foreground now.
    Component.onCompleted: Qt.callLater(function() { if (screen.model) screen.model.shown() })

    Rectangle {
        id: bar
        objectName: "trendingBar"
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 56
        color: Theme.colors.surfaceContainerHigh
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 8
            ToolButton {
                objectName: "trendingBack"
                text: "\u2190"
                Accessible.name: "Back"
                onClicked: screen.back()
            }
            Text {
                objectName: "trendingTitle"
                Layout.fillWidth: true
                text: screen.model ? screen.model.barTitle : "Trending Now"
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
        }
    }


    Loader {
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        sourceComponent: screen.bodyState === "loading" ? shimmer
                       : screen.bodyState === "error" ? failed
                       : screen.bodyState === "empty" ? empty
                       : list
    }

    Component {
        id: shimmer
        ShimmerListPage { objectName: "trendingLoading"; rowCount: 8; leadingSize: 48 }
    }
    Component {
        id: failed
        ErrorState {
            objectName: "trendingError"
            title: "Could Not Load Trending"
            canRetry: true
            onRetry: screen.model.retry()
        }
    }
    Component {
        id: empty
        EmptyState {
            objectName: "trendingEmpty"
            title: "No Trending Songs"
            message: "Trending Now appears once your library has synced and Deezer's chart can be read."
            icon: "\u2197"
        }
    }

    Component {
        id: list
        ListView {
            id: rows
            objectName: "trendingList"
            clip: true
            model: screen.model.rows
            header: Rectangle {
                objectName: "trending-desktop-header"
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
                    PlaylistCoverMosaic {
                        objectName: "trendingArtwork"
                        Layout.alignment: Qt.AlignBottom
                        implicitWidth: 200
                        implicitHeight: 200
                        size: 200
                        covers: screen.model.coverArtIds
                        fallbackIcon: "\u2197"
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBottom
                        spacing: 8
                        Text {
                            objectName: "trendingHeading"
                            Layout.fillWidth: true
                            text: screen.model.title
                            textFormat: Text.PlainText
                            font.pixelSize: 36
                            font.weight: Font.ExtraBold
                            elide: Text.ElideRight
                            color: Theme.colors.onSurface
                        }
                        Text {
                            objectName: "trendingSubtitle"
                            text: screen.model.subtitle
                            textFormat: Text.PlainText
                            font.pixelSize: 14
                            color: Theme.colors.onSurfaceVariant
                        }
                        EntityActionBar {
                            Layout.topMargin: 12
                            enabled: screen.model.canPlay
                            playKey: "trending-play"
                            shuffleKey: "trending-shuffle"
                            onPlay: screen.model.play(false)
                            onShuffle: screen.model.play(true)
                        }
                    }
                }
            }
            delegate: AdaptiveTrackRow {
                required property var modelData
                required property int index
                objectName: "trendingRow-" + modelData.rank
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
                        objectName: "trendingSearch-" + modelData.rank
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
