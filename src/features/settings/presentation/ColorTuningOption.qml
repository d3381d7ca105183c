import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Fine-Tune Colors" with the summary of the tuning; asks for the panel.
TarloItemDelegate {
    id: option
    objectName: "colorTuningOption"
    property string summary: ""
    property Component adornment: null
    signal openRequested(Item row)

    Layout.fillWidth: true
    leftPadding: AppearanceLayout.horizontalInset
    rightPadding: AppearanceLayout.horizontalInset
    onClicked: openRequested(option)
    contentItem: RowLayout {
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            RowLayout {
                spacing: 8
                Text { text: "Fine-Tune Colors"; textFormat: Text.PlainText; font.pixelSize: 15 * Theme.textScale; color: Theme.colors.onSurface }
                Loader { active: option.adornment !== null; sourceComponent: option.adornment }
            }
            Text {
                objectName: "colorTuningOption-summary"
                Layout.fillWidth: true
                text: option.summary
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13 * Theme.textScale
                color: Theme.colors.onSurfaceVariant
            }
        }
        ShellIcon { name: "chevron_right"; size: 22; color: Theme.colors.onSurfaceVariant }
    }
}
