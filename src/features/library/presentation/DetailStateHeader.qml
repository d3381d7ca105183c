import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The artwork and title block of the loading and failed views.
RowLayout {
    id: header
    property string coverArtId: ""
    property int revision: 0
    property string entityName: ""
    property bool isRemote: false
    default property alias lines: linesColumn.data
    spacing: 16

    CoverArtImage {
        Layout.preferredWidth: 96
        Layout.preferredHeight: 96
        Layout.alignment: Qt.AlignTop
        width: 96
        height: 96
        coverArtId: header.coverArtId
        revision: header.revision
        size: 96
        fadeInDuration: 150
        isRemoteSource: header.isRemote
        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
    }
    ColumnLayout {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        spacing: 0
        Text {
            objectName: "detail-page-title"
            Layout.fillWidth: true
            Layout.bottomMargin: 4
            visible: header.entityName.trim().length > 0
            text: header.entityName.trim()
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.pixelSize: 24
            color: Theme.colors.onSurface
        }
        ColumnLayout {
            id: linesColumn
            Layout.fillWidth: true
            spacing: 4
        }
        RemoteSourceIndicator {
            Layout.topMargin: 8
            visible: header.isRemote
            variant: RemoteSource.RemoteSourceIndicatorVariant.chip
        }
    }
}
