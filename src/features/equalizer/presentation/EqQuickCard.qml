import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The equalizer card of the now-playing Sound section: the title with the
// summary and the switch, the inline quick controls and "Open Equalizer".
// `model` is an EqQuickControlsModel; `onOpen` replaces its own open action.
Rectangle {
    id: card
    objectName: "eq-quick-card"
    property var model: null
    property var onOpen: null
    function open() {
        if (card.onOpen !== null)
            card.onOpen() // qmllint disable type
        else if (card.model !== null)
            card.model.openEqualizer()
    }
    radius: Theme.data ? Theme.data.lgRadius : 16
    color: Theme.colors.surfaceContainerLow
    implicitHeight: content.implicitHeight + 12

    Column {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 16
        anchors.topMargin: 8
        anchors.rightMargin: 8
        spacing: 0
        Row {
            width: parent.width
            spacing: 16
            ShellIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "equalizer"
                size: 22
                color: Theme.colors.onSurfaceVariant
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38 - enable.width - 16
                Text {
                    text: "Equalizer"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: Theme.colors.onSurface
                }
                EqQuickSummary { width: parent.width; model: card.model }
            }
            EqEnableSwitch { id: enable; anchors.verticalCenter: parent.verticalCenter; model: card.model }
        }
        Item { width: 1; height: 8 }
        EqQuickControls {
            width: parent.width - 8
            layout: "inline"
            model: card.model
            // The thumbnail opens what the card opens.
            openAction: card.open
        }
        Item {
            width: parent.width
            height: openButton.implicitHeight
            TarloButton {
                id: openButton
                kind: "text"
                objectName: "eq-quick-open-page"
                anchors.right: parent.right
                flat: true
                text: "Open Equalizer"
                iconName: "tune"
                onClicked: card.open()
            }
        }
    }
}
