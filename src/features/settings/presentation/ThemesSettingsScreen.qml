import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The themes page, first form: the Looks section over the saved Looks, then
// the colour fine-tuning entry. The other appearance options come with the
// rest of this page.
Rectangle {
    id: screen
    objectName: "themesSettingsScreen"
    property bool desktop: width >= 1200
    // The section's PresetPickerModel and AppearanceLooksOptionModel.
    property var looksPicker: null
    property var looks: null
    property var makeColorPanel: null
    property string tuningSummary: ""
    signal back()
    color: Theme.colors.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            ToolButton {
                objectName: "themesSettingsBack"
                visible: screen.desktop
                text: "\u2190"
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Themes"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: form
                y: 24
                width: Math.min(1040, scroller.width - 48)
                x: (scroller.width - width) / 2
                spacing: 8

                RowLayout {
                    Label { text: "Looks"; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                    NewFeatureTag { objectName: "appearanceLooksNew"; visible: screen.looks !== null && screen.looks.isNew }
                }
                Label {
                    objectName: "appearanceLooksDescription"
                    text: screen.looks ? screen.looks.description : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                PresetPicker {
                    objectName: "appearanceLooksPicker"
                    Layout.fillWidth: true
                    picker: screen.looksPicker
                }

                ItemDelegate {
                    id: tuningEntry
                    objectName: "colorTuningOption"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    onClicked: panel.openAt(tuningEntry)
                    contentItem: ColumnLayout {
                        Label { text: "Fine-Tune Colors"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                        Label { text: screen.tuningSummary; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                    }
                }
            }
        }
    }

    ColorTuningQuickPanel {
        id: panel
        makeModel: screen.makeColorPanel
        looksHint: true
    }
}
