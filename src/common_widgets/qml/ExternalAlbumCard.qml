import QtQuick
import Tarlo 1.0

// An album of the outside catalogue: its artwork from the outside address
// (allowed only under the card's integration feature), or the empty cover
// without one, under the album card's caption.
Item {
    id: card
    property string title: ""
    property string artistText: ""
    property string artworkUrl: ""
    // The integration feature the artwork is requested under
    // (Integrations.IntegrationFeature.<member>).
    required property int feature
    property real cardWidth: 150
    // The list the card scrolls in: titles rest while it moves.
    property bool moving: false
    signal tapped()

    readonly property real radius: AlbumCards.cornerRadius >= 999 ? cardWidth / 2 : AlbumCards.cornerRadius
    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    AlbumCardCaptionLayout {
        id: layout
        cardWidth: card.cardWidth
        title: card.title
        subtitle: card.artistText
        moving: card.moving

        CardShadow {
            x: -extent
            y: -extent
            width: layout.cardWidth + 2 * extent
            height: layout.cardWidth + 2 * extent
            radius: card.radius
            blur: 6
            offsetY: 2
            color: Qt.rgba(0, 0, 0, 0.3)
        }

        Rectangle {
            id: tile
            objectName: "externalAlbumCardTile"
            width: layout.cardWidth
            height: width
            radius: card.radius
            color: Theme.colors.cardColor !== undefined ? Theme.colors.cardColor : Theme.colors.surfaceContainerLow
            clip: true

            Loader {
                objectName: "externalAlbumCardArtwork"
                anchors.fill: parent
                sourceComponent: card.artworkUrl.length > 0 ? outsideArtwork : emptyCover
            }

            AlbumCardLabel {
                title: card.title
                subtitle: card.artistText
                moving: card.moving
            }

            Rectangle {
                objectName: "externalAlbumCardInk"
                anchors.fill: parent
                radius: card.radius
                color: Theme.colors.onSurface
                opacity: tap.pressed ? 0.12 : tap.containsMouse ? Theme.data.hoverOpacity : 0
            }
            MouseArea {
                id: tap
                objectName: "externalAlbumCardTapTarget"
                anchors.fill: parent
                hoverEnabled: true
                onClicked: card.tapped()
            }
        }
    }

    Component {
        id: outsideArtwork
        ExternalArtworkImage {
            url: card.artworkUrl
            feature: card.feature
            fit: 0
            // Clipped to the card's shape.
            cornerRadius: card.radius
            fallback: emptyCover
        }
    }

    // A cover without an id: the album placeholder.
    Component {
        id: emptyCover
        CoverArtImage {
            placeholderIcon: "album_outlined"
            objectName: "externalAlbumCardPlaceholder"
            coverArtId: ""
            fit: 0
            fadeInDuration: 150
            loadPriority: 1
            borderRadius: card.radius
            isRemoteSource: false
            remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
        }
    }
}
