import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A small line of secondary text naming where something comes from; with a
// tap action it is underlined, answers taps with ink and reads as a link.
Item {
    id: caption
    property string text: ""
    // Set for a caption that acts as a link.
    property bool tappable: false
    signal tapped()
    readonly property color secondary: Theme.colors.onSurfaceVariant

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + (tappable ? 4 : 0)

    Accessible.role: tappable ? Accessible.Link : Accessible.StaticText
    Accessible.name: text
    Accessible.onPressAction: if (tappable) caption.tapped()

    Rectangle {
        objectName: "sourceCaptionInk"
        anchors.fill: parent
        radius: 4
        visible: caption.tappable && (area.pressed || area.containsMouse)
        color: Qt.alpha(caption.secondary, area.pressed ? 0.16 : 0.08)
    }
    Text {
        id: label
        objectName: "sourceCaptionText"
        y: caption.tappable ? 2 : 0
        width: Math.min(implicitWidth, caption.width)
        text: caption.text
        textFormat: Text.PlainText
        font: Theme.text.labelSmall
        color: Qt.alpha(caption.secondary, 0.75)
        elide: Text.ElideRight
        maximumLineCount: 1
        Accessible.ignored: true
    }
    // The underline in the secondary colour at half strength.
    Rectangle {
        objectName: "sourceCaptionUnderline"
        visible: caption.tappable
        x: 0
        y: Math.round(label.y + label.baselineOffset + 2)
        width: label.width
        height: 1
        color: Qt.alpha(caption.secondary, 0.5)
    }
    MouseArea {
        id: area
        objectName: "sourceCaptionArea"
        anchors.fill: parent
        enabled: caption.tappable
        hoverEnabled: true
        cursorShape: caption.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: caption.tapped()
    }
}
