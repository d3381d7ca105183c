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

    ArtworkScrim {
        objectName: "albumCardDarkScrim"
        anchors.fill: parent
        alphas: [0, 199]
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
