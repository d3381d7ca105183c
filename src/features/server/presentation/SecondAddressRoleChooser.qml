import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The two-option role control above a second-address field: the home
// network or the outside address, compact, over the form's chooser. A click
// asks the chooser and never sets `checked` itself, so the binding stays;
// without a change action (the form is busy) both choices are disabled.
ColumnLayout {
    id: control
    property SecondAddressRoleChooserModel chooser: null
    spacing: 6

    Repeater {
        model: control.chooser ? control.chooser.choices : []
        delegate: TarloRadioButton {
            id: choice
            required property secondAddressRoleChoice modelData
            readonly property bool selected: control.chooser !== null && control.chooser.isHome === modelData.value
            objectName: modelData.key
            Layout.fillWidth: true
            text: modelData.title
            enabled: control.chooser !== null && control.chooser.enabled
            autoExclusive: false
            checked: selected
            onClicked: {
                control.chooser.select(modelData.value)
                checked = Qt.binding(() => choice.selected)
            }
            contentItem: Column {
                leftPadding: choice.indicator.width + choice.spacing
                Label {
                    text: choice.text
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                }
                Label {
                    text: choice.modelData.subtitle
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
