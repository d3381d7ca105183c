import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The artist's "This Is" page in its desktop form: the header with the
// artwork and actions, then every top track by rank; rows without a song
// say whether they are still being matched or unavailable.
FocusScope {
    id: screen
    objectName: "artistTopTracksScreen"
    property ArtistTopTracksPlaylistViewModel model: null
    // The song menu and the rows' download states.
    property var entityMenu: null
    property var songStatus: null
    // The app's PlaybackIndicatorSource: rows of the playing song show the
    // marker in place of their rank.
    property PlaybackIndicatorSource indicators: null
    signal back()
    readonly property int bodyState: model ? model.bodyState : ArtistTopTracksPlaylist.TopTracksPlaylistBody.loading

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
            TarloIconButton {
                objectName: "artistTopTracksBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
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
        sourceComponent: screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.loading || screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.tracksLoading ? shimmer
                       : screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.error ? artistError
                       : screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.notFound ? notFound
                       : screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.tracksError ? tracksError
                       : screen.bodyState === ArtistTopTracksPlaylist.TopTracksPlaylistBody.empty ? empty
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
            icon: "person_off"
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
            icon: "queue_music"
        }
    }

    Component {
        id: list
        RankedVirtualPlaylistContent {
            objectName: "artistTopTracksList"
            playlist: screen.model
            keyPrefix: "artist-top-tracks"
            namePrefix: "artistTopTracks"
            indicators: screen.indicators
            songStatus: screen.songStatus
            // The cover, a slideshow of up to six, the artist's photo, else
            // the placeholder.
            artwork: Component {
                ArtistVirtualPlaylistSlideshow {
                    objectName: "artistTopTracksCover"
                    artwork: screen.model.artwork
                    size: width
                }
            }
        }
    }
}
