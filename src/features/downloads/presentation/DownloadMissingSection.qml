import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Missing Artwork and Lyrics": the counts, their lists, "Backfill Now"
// and the run's progress.
ColumnLayout {
    id: section
    objectName: "downloadMissingSection"
    property DownloadMissingSectionModel model: null
    // rows: a list of downloadMissingEntry (a signal cannot declare a list type).
    signal openList(string title, var rows)
    spacing: 4

    Label {
        text: "Missing Artwork and Lyrics"
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
    }
    Label {
        visible: section.model && section.model.loading
        text: "Loading\u2026"
        textFormat: Text.PlainText
        color: Theme.colors.onSurfaceVariant
    }
    Label {
        visible: section.model && section.model.failed
        text: "Couldn't check missing artwork and lyrics"
        textFormat: Text.PlainText
        color: Theme.colors.onSurfaceVariant
    }
    RowLayout {
        visible: section.model && section.model.nothingMissing
        spacing: 8
        ShellIcon { name: "check"; size: 18; color: Theme.colors.onSurface }
        Label {
            objectName: "downloadMissingNothing"
            text: "Nothing Missing"
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
        }
    }
    TarloItemDelegate {
        objectName: "downloadMissingLyrics"
        Layout.fillWidth: true
        iconName: "lyrics"
        visible: section.model && section.model.lyricsText.length > 0
        text: section.model ? section.model.lyricsText : ""
        onClicked: section.openList("Songs Without Lyrics", section.model.songsWithoutLyrics())
        ShellIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
    }
    TarloItemDelegate {
        objectName: "downloadMissingArtwork"
        Layout.fillWidth: true
        iconName: "hide_image"
        visible: section.model && section.model.artworkText.length > 0
        text: section.model ? section.model.artworkText : ""
        onClicked: section.openList("Albums Without Artwork", section.model.albumsWithoutArtwork())
        ShellIcon {
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
    }
    TarloButton {
        objectName: "downloadMissingBackfillNow"
        text: "Backfill Now"
        enabled: section.model && section.model.backfillEnabled
        onClicked: section.model.backfillNow()
    }
    ColumnLayout {
        visible: section.model && section.model.running
        Layout.topMargin: 12
        spacing: 4
        Label {
            text: section.model ? section.model.phaseText + "  " + section.model.countText : ""
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
        }
        TarloProgressBar {
            Layout.fillWidth: true
            indeterminate: section.model && section.model.indeterminate
            value: section.model ? section.model.progress : 0
        }
    }
    Label {
        objectName: "downloadMissingBlocked"
        Layout.topMargin: 8
        visible: text.length > 0
        text: section.model ? section.model.blockedText : ""
        textFormat: Text.PlainText
        color: Theme.colors.onSurfaceVariant
    }
    Label {
        Layout.topMargin: 8
        visible: text.length > 0
        text: section.model ? section.model.lastResultText : ""
        textFormat: Text.PlainText
        color: Theme.colors.onSurfaceVariant
    }
}
