import QtQuick
import Tarlo 1.0

// The top of a song's action sheet: its cover, the title on up to three
// lines and the artist and album under it, then a divider. Read as one
// element: the title, and the subtitle on the next line.
Item {
    id: header
    property string title: ""
    property string artist: ""
    property string album: ""
    property string coverArtId: ""
    property int coverArtRevision: 0
    property bool isRemote: false
    readonly property string subtitle: SongViews.sheetSubtitle(artist, album)
    // The row follows the window's direction; only the texts follow the
    // title's, so a Hebrew title in an English window keeps its cover left.
    readonly property bool ambientRightToLeft: Qt.application.layoutDirection === Qt.RightToLeft // qmllint disable type
    readonly property bool rightToLeft: SongViews.sheetRightToLeft(title, ambientRightToLeft)

    implicitWidth: 360
    implicitHeight: Math.max(56, texts.implicitHeight) + 24 + 1

    Accessible.role: Accessible.Heading
    Accessible.name: SongViews.sheetAccessibleLabel(title, subtitle)

    CoverArtImage {
        placeholderIcon: "album_outlined"
        objectName: "songSheetHeaderCover"
        x: header.ambientRightToLeft ? parent.width - 16 - width : 16
        y: 12
        width: 56
        height: 56
        coverArtId: header.coverArtId
        size: 112
        fit: 0
        fadeInDuration: 150
        loadPriority: 1
        revision: header.coverArtRevision
        isRemoteSource: header.isRemote
        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
        Accessible.ignored: true
    }

    Column {
        id: texts
        objectName: "songSheetHeaderTexts"
        x: header.ambientRightToLeft ? 16 : 16 + 56 + 12
        y: 12 + Math.max(0, (56 - implicitHeight) / 2)
        width: Math.max(0, parent.width - 16 - 56 - 12 - 16)
        Text {
            objectName: "songSheetHeaderTitle"
            width: parent.width
            text: header.title
            textFormat: Text.PlainText
            font: Theme.text.titleMedium
            color: Theme.colors.onSurface
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            horizontalAlignment: header.rightToLeft ? Text.AlignRight : Text.AlignLeft
            Accessible.ignored: true
        }
        Text {
            objectName: "songSheetHeaderSubtitle"
            visible: header.subtitle.length > 0
            width: parent.width
            text: header.subtitle
            textFormat: Text.PlainText
            font: Theme.text.bodyMedium
            color: Theme.colors.onSurfaceVariant
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: header.rightToLeft ? Text.AlignRight : Text.AlignLeft
            Accessible.ignored: true
        }
    }

    Rectangle {
        objectName: "songSheetHeaderDivider"
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Theme.colors.outlineVariant
    }
}
