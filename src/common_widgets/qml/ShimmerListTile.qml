import QtQuick
import Tarlo 1.0

// A loading row: a square and two lines shimmering where a list row will
// be. Standing in for a track row that would be touch-compact, it takes
// that row's height.
Item {
    id: tile
    property real leadingSize: 48
    property bool adaptsToTrackRow: false
    property bool badge: false
    // The desktop forms are laid out; touch forms only computed.
    property bool desktop: true
    readonly property real titleLine: titleProbe.implicitHeight
    readonly property real secondaryLine: secondaryProbe.implicitHeight
    readonly property real ownHeight: Math.max(leadingSize, 14 + 6 + 12) + 16
    readonly property real rowHeight: CardRules.shimmerTileHeight(width, adaptsToTrackRow, Theme.density === 1, desktop,
                                                                  badge, titleProbe.implicitHeight,
                                                                  secondaryProbe.implicitHeight)

    implicitWidth: 320
    implicitHeight: rowHeight >= 0 ? rowHeight : ownHeight

    // The track row's title and secondary styles, shared by every tile of
    // this theme and scale.
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    Text { id: titleProbe; visible: false; text: "Ag"; textFormat: Text.PlainText; font: tile.textStyles.weighted(tile.textStyles.bodyMedium, 600) }
    Text { id: secondaryProbe; visible: false; text: "Ag"; textFormat: Text.PlainText; font: tile.textStyles.bodySmall }

    Item {
        x: 16
        width: parent.width - 32
        height: tile.ownHeight - 16
        anchors.verticalCenter: parent.verticalCenter
        ShimmerPlaceholder {
            objectName: "shimmerTileLeading"
            width: tile.leadingSize
            height: tile.leadingSize
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            x: tile.leadingSize + 12
            width: parent.width - x
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            ShimmerPlaceholder { objectName: "shimmerTileTitle"; width: parent.width; height: 14; radius: 8 }
            ShimmerPlaceholder { objectName: "shimmerTileSubtitle"; width: Math.min(140, parent.width); height: 12; radius: 8 }
        }
    }
}
