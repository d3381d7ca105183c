import QtQuick
import Tarlo 1.0

// The title of an album card as one scrolling line, 2 below it the artist
// text on one line with an ellipsis.
Column {
    id: texts
    property string title: ""
    property string subtitle: ""
    // The list moves: the title rests meanwhile.
    property bool moving: false
    property color titleColor: Theme.colors.onSurface
    property color subtitleColor: Theme.colors.onSurfaceVariant
    // Names of the two texts, so a caption can be found by where it sits.
    property string titleName: "albumCardTitle"
    property string subtitleName: "albumCardArtist"
    spacing: 2

    MarqueeText {
        objectName: texts.titleName
        width: parent.width
        text: texts.title
        font.pixelSize: Math.max(1, Math.round(13 * Theme.textScale))
        font.weight: Font.DemiBold
        color: texts.titleColor
        onScreen: !texts.moving
    }
    Text {
        objectName: texts.subtitleName
        width: parent.width
        text: texts.subtitle
        textFormat: Text.PlainText
        // The small label style at normal weight.
        font.family: Theme.text.labelSmall.family
        font.pixelSize: Theme.text.labelSmall.pixelSize
        font.letterSpacing: Theme.text.labelSmall.letterSpacing
        font.weight: Font.Normal
        color: texts.subtitleColor
        maximumLineCount: 1
        elide: Text.ElideRight
    }
}
