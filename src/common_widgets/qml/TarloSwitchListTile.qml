import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A settings row with a switch at its end; a press anywhere on the row
// flips it. The haptic plays only when `haptics` is set.
Item {
    id: tile
    property bool value: false
    property var changeHandler: null
    property bool adaptive: false
    property string title: ""
    property string subtitle: ""
    property string secondaryIcon: ""
    property bool haptics: false
    property real horizontalInset: 16
    // Placed after the title (the "New" tag).
    property Component adornment: null
    readonly property Item switchItem: toggle

    implicitHeight: Math.max(56, content.implicitHeight + 16)
    enabled: changeHandler !== null

    TapHandler {
        onTapped: toggle.clicked()
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: tile.horizontalInset
        anchors.rightMargin: tile.horizontalInset
        spacing: 16
        ShellIcon {
            visible: tile.secondaryIcon.length > 0
            name: tile.secondaryIcon
            size: 20
            color: Theme.colors.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Item {
                id: titleRow
                Layout.fillWidth: true
                implicitHeight: Math.max(titleText.implicitHeight, adornmentLoader.item ? adornmentLoader.item.implicitHeight : 0) // qmllint disable type
                readonly property real tagWidth: adornmentLoader.item ? adornmentLoader.item.implicitWidth + 8 : 0 // qmllint disable type
                Text {
                    id: titleText
                    // The room the tag leaves; the tag follows the text's end.
                    width: Math.max(0, titleRow.width - titleRow.tagWidth)
                    text: tile.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    color: Theme.colors.onSurface
                }
                Loader {
                    id: adornmentLoader
                    active: tile.adornment !== null
                    sourceComponent: tile.adornment
                    x: titleText.contentWidth + 8
                    anchors.verticalCenter: titleText.verticalCenter
                }
            }
            Text {
                Layout.fillWidth: true
                visible: tile.subtitle.length > 0
                text: tile.subtitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.colors.onSurfaceVariant
            }
        }
        TarloSwitch {
            id: toggle
            objectName: tile.objectName.length > 0 ? tile.objectName + "Switch" : ""
            adaptive: tile.adaptive
            value: tile.value
            changeHandler: tile.changeHandler
            haptics: tile.haptics
            Accessible.name: tile.title
        }
    }
}
