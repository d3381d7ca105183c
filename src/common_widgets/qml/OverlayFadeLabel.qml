import QtQuick
import Tarlo 1.0

// A caption over a cover in a tint's colours: with the fade band, 24 of
// fade above a panel; without, one gradient behind the texts.
Item {
    id: label
    property color background
    property color textColor
    property color secondaryColor
    property bool fadeBand: true
    property string title: ""
    property string subtitle: ""
    property bool moving: false
    readonly property color solid: Qt.rgba(background.r, background.g, background.b, 1)
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: texts.height + 24 + 10

    // The fade from the clear cover: 24 high above the panel with the band,
    // else behind the whole caption.
    Rectangle {
        id: fade
        objectName: label.fadeBand ? "albumCardTintFade" : "albumCardTitleSurfaceFade"
        width: parent.width
        height: label.fadeBand ? 24 : parent.height
        readonly property color end: label.fadeBand ? label.solid : label.background
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.alpha(fade.end, 0) }
            GradientStop { position: 1; color: fade.end }
        }
    }
    Rectangle {
        objectName: "albumCardTintText"
        visible: label.fadeBand
        y: 24
        width: parent.width
        height: parent.height - 24
        gradient: Gradient {
            GradientStop { position: 0; color: label.solid }
            GradientStop { position: 1; color: label.background }
        }
    }
    AlbumCardCaptionTexts {
        id: texts
        x: 10
        y: 24
        width: parent.width - 20
        title: label.title
        subtitle: label.subtitle
        moving: label.moving
        titleColor: label.textColor
        subtitleColor: label.secondaryColor
    }
}
