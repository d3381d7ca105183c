import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Add Song" of a match flow: the library's songs for the typed text (the
// first ones by title before anything is typed); a tap adds one to the end
// of the flow.
DesktopFrame {
    id: screen
    objectName: "matchFlowSongSearchScreen"
    property var model: null
    property var indicators: null

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12
        Label {
            text: "Add Song"
            textFormat: Text.PlainText
            font.pixelSize: 22
            font.bold: true
            color: Theme.colors.onSurface
        }
        TarloTextField {
            objectName: "matchFlowSongSearchField"
            Layout.fillWidth: true
            Layout.maximumWidth: 620
            placeholderText: "Search songs"
            leadingIcon: "search"
            onTextEdited: if (screen.model) screen.model.setText(text)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TarloBusyIndicator {
                anchors.centerIn: parent
                visible: screen.model && screen.model.loading
                running: visible
            }
            ErrorState {
                objectName: "matchFlowSongSearchError"
                anchors.fill: parent
                visible: screen.model && !screen.model.loading && screen.model.failed
                title: "Could Not Load Match Flow"
                canRetry: true
                onRetry: screen.model.retry()
            }
            EmptyState {
                objectName: "matchFlowSongSearchEmpty"
                anchors.fill: parent
                visible: screen.model && !screen.model.loading && !screen.model.failed && screen.model.count === 0
                icon: "music_note"
                title: "No Songs Found"
            }
            ListView {
                objectName: "matchFlowSongSearchList"
                anchors.fill: parent
                clip: true
                reuseItems: true
                visible: screen.model && !screen.model.loading && !screen.model.failed && screen.model.count > 0
                model: screen.model ? screen.model.songs : null
                delegate: TrackListTile {
                    required property string songId
                    required property string title
                    required property string artistName
                    required property string albumName
                    required property var duration
                    required property string coverArt
                    required property bool isExternal
                    required property int index
                    objectName: "matchFlowSongSearch-" + songId
                    width: ListView.view.width
                    song: ({ id: songId, title: title, artist: artistName, album: albumName,
                             duration: duration ? duration : 0, coverArt: coverArt, isExternal: isExternal })
                    indicators: screen.indicators
                    showArtwork: true
                    onTapped: screen.model.addAt(index)
                }
            }
        }
    }
}
