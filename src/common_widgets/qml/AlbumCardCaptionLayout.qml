import QtQuick
import Tarlo 1.0

// An album card as a square of the card width; in the flat look with flat
// artwork captions, with the caption band below it (key
// "albumCardCaptionBelow"): the measured title and artist lines plus 9.
Item {
    id: layout
    property real cardWidth: 150
    property string title: ""
    property string subtitle: ""
    property bool moving: false
    // The square card.
    default property alias card: square.data
    readonly property bool captionBelow: Theme.data.flatArtworkText

    implicitWidth: cardWidth
    implicitHeight: cardWidth + (band.item ? band.item.height : 0) // qmllint disable type

    Item {
        id: square
        width: layout.cardWidth
        height: layout.cardWidth
    }

    // Made only in the flat look: grids hold hundreds of cards.
    Loader {
        id: band
        active: layout.captionBelow
        y: layout.cardWidth
        width: layout.cardWidth
        sourceComponent: Item {
            objectName: "albumCardCaptionBelow"
            width: layout.cardWidth
            height: captionProbe.bandHeight
            AlbumCardCaptionProbe { id: captionProbe }
            AlbumCardCaptionTexts {
                x: 2
                y: 6
                width: parent.width - 4
                title: layout.title
                subtitle: layout.subtitle
                moving: layout.moving
                titleColor: Theme.colors.onSurface
                subtitleColor: Theme.colors.onSurfaceVariant !== undefined ? Theme.colors.onSurfaceVariant : Theme.colors.onSurface
                titleName: "albumCardFlatTitle"
                subtitleName: "albumCardFlatArtist"
            }
        }
    }
}
