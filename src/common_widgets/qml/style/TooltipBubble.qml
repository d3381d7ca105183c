import QtQuick
import Tarlo 1.0

// The tooltip's bubble: the message on the theme's tooltip surface, only as
// large as its text, at most 280 wide and at least 24 high. It sits in the
// window's overlay, so it takes its theme from the target it speaks for.
Item {
    id: bubble
    property string message: ""
    property Item themeSource: bubble
    readonly property ThemeColors colors: themeSource ? themeSource.Theme.colors : Theme.colors
    readonly property ThemeData themeData: themeSource ? themeSource.Theme.data : Theme.data
    readonly property ThemeTextStyles textStyles: themeSource ? themeSource.Theme.text : Theme.text

    implicitWidth: Math.min(280, label.implicitWidth + 16)
    implicitHeight: Math.max(24, label.height + 8)

    // Black at a fifth, 2 px down; flat surfaces cast none.
    CardShadow {
        x: -extent
        y: -extent
        width: bubble.width + 2 * extent
        height: bubble.height + 2 * extent
        radius: box.radius
        blur: 4
        offsetY: 2
        color: Qt.rgba(0, 0, 0, 0.2)
        flat: bubble.themeData ? bubble.themeData.flatSurfaces : false
    }
    Rectangle {
        id: box
        anchors.fill: parent
        radius: bubble.themeData ? bubble.themeData.xsRadius : 4
        color: bubble.colors.tooltip
        border.width: bubble.themeData && bubble.themeData.dark ? 1 : 0
        border.color: bubble.colors.outlineVariant
    }
    Text {
        id: label
        objectName: bubble.objectName + "Text"
        x: 8
        y: Math.round((bubble.height - height) / 2)
        width: Math.min(implicitWidth, 280 - 16)
        text: bubble.message
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: bubble.colors.onTooltip
        font: bubble.textStyles.bodySmall
    }
}
