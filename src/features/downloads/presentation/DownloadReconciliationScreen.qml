import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Review Download Matches": the files the last scan could not match, each
// opening the picker; "Import N" hands the choices back.
Rectangle {
    id: page
    objectName: "downloadReconciliationScreen"
    property DownloadReconciliationModel review: null
    // The choices map, or null for the back action.
    signal finished(var choices)
    color: Theme.colors.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 8
        RowLayout {
            Layout.margins: 12
            TarloIconButton { objectName: "downloadReconciliationBack"; iconName: "arrow_back"; Accessible.name: "Back"; onClicked: page.finished(null) }
            Label {
                Layout.fillWidth: true
                text: "Review Download Matches"
                textFormat: Text.PlainText
                font.pixelSize: 20
                color: Theme.colors.onSurface
            }
            TarloButton {
                kind: "text"
                objectName: "downloadReconciliationImport"
                flat: true
                text: page.review ? page.review.importLabel : "Import 0"
                onClicked: page.finished(page.review ? page.review.choices() : ({}))
            }
        }
        Rectangle {
            Layout.fillWidth: true
            Layout.margins: 12
            implicitHeight: summary.implicitHeight + 24
            radius: 12
            color: Theme.colors.surfaceContainerHigh
            Label {
                id: summary
                objectName: "downloadReconciliationSummary"
                anchors.fill: parent
                anchors.margins: 12
                text: page.review ? page.review.summaryText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
        }
        ListView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.review ? page.review.rows : []
            delegate: TarloItemDelegate {
                required property downloadReviewRow modelData
                required property int index
                objectName: "downloadReconciliationRow" + index
                width: ListView.view.width
                contentItem: RowLayout {
                    spacing: 12
                    ShellIcon { size: 18; name: modelData.ambiguous ? "account_tree" : "help_outline"; color: Theme.colors.onSurfaceVariant }
                    ColumnLayout {
                        Layout.fillWidth: true
                        Label { Layout.fillWidth: true; text: modelData.relativePath; textFormat: Text.PlainText; elide: Text.ElideMiddle; color: Theme.colors.onSurface }
                        Label {
                            Layout.fillWidth: true
                            text: modelData.subtitle
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    ShellIcon { size: 18; name: "chevron_right"; color: Theme.colors.onSurfaceVariant }
                }
                onClicked: {
                    picker.model = page.review.pickerFor(index)
                    picker.visible = true
                }
            }
        }
    }

    DownloadMatchPicker {
        id: picker
        anchors.fill: parent
        visible: false
        onFinished: {
            if (model)
                model.close()
            visible = false
            model = null
        }
    }
}
