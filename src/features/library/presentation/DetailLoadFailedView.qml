import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// What a detail page shows when its entity could not be fetched: Retry
// and, with a name to look for, a search for it.
Flickable {
    id: view
    objectName: "detail-page-failed"
    property string title: ""
    property string coverArtId: ""
    property int revision: 0
    property string entityName: ""
    property bool isRemote: false
    property bool canSearch: false
    signal retry()
    signal search()

    contentWidth: width
    contentHeight: column.implicitHeight + 20 + 24
    boundsBehavior: Flickable.DragOverBounds
    clip: true

    ColumnLayout {
        id: column
        x: 16
        y: 20
        width: view.width - 32
        spacing: 0
        DetailStateHeader {
            Layout.fillWidth: true
            coverArtId: view.coverArtId
            revision: view.revision
            entityName: view.entityName
            isRemote: view.isRemote
            Text {
                objectName: "detail-page-failed-title"
                Layout.fillWidth: true
                text: view.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.colors.onSurface
            }
            Text {
                Layout.fillWidth: true
                text: "Your server could not provide it right now."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.colors.onSurfaceVariant
            }
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 24
            spacing: 8
            TarloButton {
                objectName: "detail-page-retry"
                tonal: true
                text: "Retry"
                iconName: "refresh"
                onClicked: view.retry()
            }
            TarloButton {
                objectName: "detail-page-search"
                visible: view.canSearch && view.entityName.length > 0
                kind: "outlined"
                text: "Search for " + view.entityName
                iconName: "search"
                onClicked: view.search()
            }
        }
    }
}
