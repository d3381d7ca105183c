import QtQuick
import Tarlo 1.0

// A release's square picture: its one-colour cover on the primary colour,
// or, without one (or when it cannot be loaded), the version set in type.
Item {
    id: cover
    property changelogReleaseCard card
    property real size: 48
    readonly property string picture: card.picture
    readonly property bool showsPicture: picture.length > 0 && tinted.ready

    width: size
    height: size
    Accessible.ignored: true

    Rectangle {
        anchors.fill: parent
        radius: Changelog.coverRadius(AlbumCards.coverArtShape, cover.size)
        color: Theme.colors.primary
        clip: true

        TintedPicture {
            id: tinted
            objectName: "changelogIconCover"
            visible: cover.showsPicture
            x: cover.size * 0.12
            y: cover.size * 0.12
            width: cover.size * 0.76
            height: cover.size * 0.76
            source: cover.picture
            color: Theme.colors.onPrimary
        }

        Item {
            objectName: "changelogTypographicCover"
            anchors.fill: parent
            visible: !cover.showsPicture

            Text {
                objectName: "changelogCoverProductName"
                visible: cover.size >= 72
                x: cover.size * 0.08
                y: cover.size * 0.064
                text: "Tarlo"
                textFormat: Text.PlainText
                color: Theme.colors.onPrimary
                font.pixelSize: Math.max(1, cover.size * 0.10)
                font.weight: Font.DemiBold
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                lineHeight: 1.0
            }
            Text {
                id: versionText
                objectName: "changelogCoverVersion"
                readonly property real room: cover.size * (1 - 0.056 - 0.08)
                x: cover.size * 0.056
                anchors.bottom: parent.bottom
                text: cover.card.displayVersion
                textFormat: Text.PlainText
                color: Theme.colors.onPrimary
                font.pixelSize: Math.max(1, cover.size * 0.44)
                font.weight: Font.ExtraBold
                font.letterSpacing: -cover.size * 0.025
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                lineHeight: 1.0
                maximumLineCount: 1
                // Too wide for its room: the whole line scales down.
                transformOrigin: Item.BottomLeft
                scale: implicitWidth > room ? room / implicitWidth : 1
            }
        }
    }
}
