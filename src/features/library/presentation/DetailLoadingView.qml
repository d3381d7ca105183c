import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// What a detail page shows while its entity is being fetched.
Flickable {
    id: view
    objectName: "detail-page-loading"
    property string message: ""
    property string coverArtId: ""
    property int revision: 0
    property string entityName: ""
    property bool isRemote: false
    property Component outline: null

    contentWidth: width
    contentHeight: column.implicitHeight + 20 + 24
    // Scrollable even when shorter than the page.
    boundsBehavior: Flickable.DragOverBounds
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: view.message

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
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TarloBusyIndicator {
                    objectName: "detail-page-loading-spinner"
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    color: Theme.colors.onSurfaceVariant
                    strokeWidth: 2
                    running: true
                }
                Text {
                    objectName: "detail-page-loading-message"
                    Layout.fillWidth: true
                    text: view.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
        // Read out: the message alone, not the outline.
        Loader {
            Layout.fillWidth: true
            Layout.topMargin: 32
            sourceComponent: view.outline
            Accessible.ignored: true
        }
    }
}
