import QtQuick
import Tarlo 1.0

// The classic caption over a cover: white texts on the dark scrim.
Item {
    id: label
    objectName: "albumCardDarkShade"
    property string title: ""
    property string subtitle: ""
    property bool moving: false
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: texts.height + 24 + 10

    // One band of the colour style's dark base, clear at the top: a grid
    // holds hundreds of these, so not the general many-stop scrim.
    Rectangle {
        id: scrim
        objectName: "albumCardDarkScrim"
        anchors.fill: parent
        // The stops are no items and cannot find the theme themselves.
        readonly property color base: Theme.colors.darkBase !== undefined ? Theme.colors.darkBase : "black"
        readonly property color clear: Qt.alpha(base, 0)
        readonly property color dark: Qt.alpha(base, 199 / 255)
        gradient: Gradient {
            GradientStop { position: 0; color: scrim.clear }
            GradientStop { position: 1; color: scrim.dark }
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
        titleColor: Qt.rgba(1, 1, 1, 0.95)
        subtitleColor: Qt.rgba(1, 1, 1, 0.78)
        titleName: "albumCardTitle"
        subtitleName: "albumCardArtist"
    }
}
