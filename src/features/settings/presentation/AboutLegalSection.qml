import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The About page's legal block: the project's links, each opened in the
// desktop's browser or mail program.
ColumnLayout {
    id: legal
    property list<aboutLegalRow> links
    // An AboutLinks.AboutLegalLink.
    signal linkActivated(int link)
    Layout.fillWidth: true
    Layout.topMargin: 12
    spacing: 0

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
    Repeater {
        model: legal.links
        delegate: TarloItemDelegate {
            id: row
            required property aboutLegalRow modelData
            objectName: modelData.objectName
            Layout.fillWidth: true
            onClicked: legal.linkActivated(modelData.link)
            contentItem: RowLayout {
                spacing: 16
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { text: row.modelData.title; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    Label {
                        text: row.modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                        Layout.fillWidth: true
                    }
                }
                ShellIcon { size: 18; name: "open_in_new"; color: Theme.colors.onSurfaceVariant }
            }
        }
    }
}
