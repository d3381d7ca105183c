import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The licences page over the About page: the name, the plain version, the
// icon and a legal line, then every licence registered at start-up.
Rectangle {
    id: page
    objectName: "openSourceLicensesPage"
    property string version: ""
    property list<aboutLicenseRow> entries
    signal back()
    color: Theme.colors.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "licensesBack"
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: page.back()
            }
            Label { text: "Licenses"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        ListView {
            id: list
            objectName: "licensesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.entries
            ScrollBar.vertical: TarloScrollBar {}
            header: ColumnLayout {
                width: list.width
                spacing: 4
                Item {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 64
                    implicitHeight: 64
                    // The application's icon, 48 inside an 8 margin.
                    TarloIcon {
                        objectName: "licensesIcon"
                        anchors.centerIn: parent
                        size: 48
                        accent: true
                    }
                }
                Label { objectName: "licensesName"; text: "Tarlo"; textFormat: Text.PlainText; font.pixelSize: 22; color: Theme.colors.onSurface; Layout.alignment: Qt.AlignHCenter }
                Label { objectName: "licensesVersion"; text: page.version; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant; Layout.alignment: Qt.AlignHCenter }
                Label {
                    text: "\u00A9 Quillmarsh. Tarlo is free software; each component below keeps its own licence."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                    Layout.bottomMargin: 16
                }
            }
            delegate: ColumnLayout {
                id: entry
                required property aboutLicenseRow modelData
                width: list.width - 32
                x: 16
                spacing: 4
                Label { text: entry.modelData.packages; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface; Layout.fillWidth: true; wrapMode: Text.Wrap }
                Label { text: entry.modelData.text; textFormat: Text.PlainText; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant; Layout.fillWidth: true; wrapMode: Text.Wrap; Layout.bottomMargin: 16 }
            }
        }
    }
}
