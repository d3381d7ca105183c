import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Choose Library Song": the search for one file's song.
Rectangle {
    id: picker
    objectName: "downloadMatchPicker"
    property DownloadMatchPickerModel model: null
    signal finished()
    color: Theme.colors.pageBackground

    Connections {
        target: picker.model
        function onChosen(songId) { picker.finished() }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.margins: 12
            TarloIconButton { objectName: "downloadMatchPickerBack"; iconName: "arrow_back"; Accessible.name: "Back"; onClicked: picker.finished() }
            Label { text: "Choose Library Song"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        TarloTextField {
            objectName: "downloadMatchPickerSearch"
            Layout.fillWidth: true
            leadingIcon: "search"
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            placeholderText: "Search liked songs and library"
            text: picker.model ? picker.model.text : ""
            onTextEdited: picker.model.text = text
        }
        TarloBusyIndicator { visible: picker.model && picker.model.searching; running: visible; Layout.alignment: Qt.AlignHCenter }
        Label {
            objectName: "downloadMatchPickerEmpty"
            visible: picker.model && picker.model.nothingFound
            Layout.alignment: Qt.AlignHCenter
            text: "No local songs found."
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            visible: picker.model && !picker.model.searching
            model: picker.model ? picker.model.candidates : []
            delegate: TarloItemDelegate {
                required property downloadPickerSong modelData
                required property int index
                objectName: "downloadMatchCandidate" + index
                width: ListView.view.width
                contentItem: RowLayout {
                    spacing: 12
                    CoverArtImage { coverArtId: modelData.coverArt; size: 48; Layout.preferredWidth: 48; Layout.preferredHeight: 48 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.colors.onSurface }
                        Label { Layout.fillWidth: true; text: modelData.subtitle; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.colors.onSurfaceVariant }
                    }
                    ShellIcon { size: 18; visible: modelData.liked; name: "favorite"; color: "#d32f2f" }
                }
                onClicked: picker.model.choose(index)
            }
        }
    }
}
