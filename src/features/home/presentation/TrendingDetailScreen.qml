import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The chart page in its desktop form: the header with the mosaic of the
// matched covers and the actions, then every chart track by rank; rows
// without a song are dimmed, still matching or searchable.
FocusScope {
    id: screen
    objectName: "trendingScreen"
    property var model: null
    // Rows of the playing song show the marker in place of their rank.
    property PlaybackIndicatorSource indicators: null
    // The song menu and the rows' download states.
    property var entityMenu: null
    property var songStatus: null
    signal back()
    readonly property int bodyState: model ? model.bodyState : ListBodies.ListBodyState.loading

    Connections {
        target: screen.model
        function onRowMenuReady(songId, anchor) {
            if (screen.entityMenu)
                screen.entityMenu.openFor("song", songId, screen, anchor)
        }
        function onRowMenuFromFields(row, anchor) {
            if (screen.entityMenu)
                screen.entityMenu.openFor("songFields", row, screen, anchor)
        }
    }

    // After the first frame: the chart is wanted in the foreground now.
    Component.onCompleted: Qt.callLater(function() { if (screen.model) screen.model.shown() }) // qmllint disable type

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
            TarloIconButton {
                objectName: "trendingBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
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
        sourceComponent: screen.bodyState === ListBodies.ListBodyState.loading ? shimmer
                       : screen.bodyState === ListBodies.ListBodyState.error ? failed
                       : screen.bodyState === ListBodies.ListBodyState.empty ? empty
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
            icon: "trending_up"
        }
    }

    Component {
        id: list
        RankedVirtualPlaylistContent {
            objectName: "trendingList"
            playlist: screen.model
            keyPrefix: "trending"
            namePrefix: "trending"
            indicators: screen.indicators
            songStatus: screen.songStatus
            artwork: Component {
                PlaylistCoverMosaic {
                    objectName: "trendingCover"
                    size: width
                    covers: screen.model.coverArtIds
                    fallbackIcon: "trending_up"
                }
            }
        }
    }
}
