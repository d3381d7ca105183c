import QtQuick
import Tarlo 1.0

// The caption band an album card carries below its square in the flat look,
// measured as AlbumCardCaptionTexts draws it: one "Ag" line in the title's
// font and one in the artist text's, at the text scale. Draws nothing.
Item {
    id: probe
    readonly property real titleLine: titleText.implicitHeight
    readonly property real subtitleLine: subtitleText.implicitHeight
    // The two lines plus 9, rounded up.
    readonly property real bandHeight: CardRules.captionBandExtent(titleLine, subtitleLine)
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    visible: false
    width: 0
    height: 0

    Text {
        id: titleText
        text: "Ag"
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, Math.round(13 * Theme.textScale))
        font.weight: Font.DemiBold
    }
    Text {
        id: subtitleText
        text: "Ag"
        textFormat: Text.PlainText
        font.family: probe.textStyles.labelSmall.family
        font.pixelSize: probe.textStyles.labelSmall.pixelSize
    }
}
