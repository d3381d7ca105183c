import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The sidebar style buttons: Default, Large and Icons. The chosen one is
// filled; a press reports the style's stored name.
RowLayout {
    id: settings
    // The stored style shown as chosen.
    property string style: ""
    // Key of each button: the prefix and the style's name.
    property string keyPrefix: "desktopNavbarStyle-"
    signal chosen(string style)
    spacing: 8

    Repeater {
        model: [{ value: "compact", label: "Default", icon: "view_compact" },
                { value: "comfortable", label: "Large", icon: "view_sidebar" },
                { value: "icons", label: "Icons", icon: "more_vert" }]
        delegate: TarloButton {
            id: styleButton
            kind: "tonal"
            required property var modelData
            readonly property bool picked: settings.style === modelData.value
            objectName: settings.keyPrefix + modelData.value
            // Three equal thirds.
            Layout.fillWidth: true
            Layout.preferredWidth: 1
            Layout.preferredHeight: 48
            text: modelData.label
            iconName: modelData.icon
            leftPadding: 8
            rightPadding: 8
            checkable: false
            // The chosen one in the control fill and its ink, the others on
            // the surface container in the muted ink.
            selected: picked
            Accessible.checkable: true
            Accessible.checked: picked
            background: Rectangle {
                radius: Theme.data ? Theme.data.mdRadius : 12
                color: styleButton.picked ? Theme.colors.controlFill : Theme.colors.surfaceContainer
                // Hover, press and keyboard focus in the ink's colour.
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: styleButton.ink
                    opacity: styleButton.down || styleButton.visualFocus ? 0.12
                           : styleButton.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
                }
            }
            onClicked: settings.chosen(modelData.value)
        }
    }
}
