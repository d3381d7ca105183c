import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The square album tile of grids and shelves: the cover fills it, the title
// and artist sit in a caption over its lower edge (below it in the flat
// look), the download badge in the top-right corner and, with a pointer, a
// play button that fades in while the pointer is over the tile. The card
// owns no data: it shows the album it is given and reports taps.
Item {
    id: card
    // The album row.
    property string albumId: ""
    property string title: ""
    property string artistName: ""
    property string coverArtId: ""
    property int coverArtRevision: 0
    property bool isExternal: false
    // "compact" (150 wide) or "library" (the width it is given).
    property string size: "library"
    // The caption width; the size's width when not set.
    property real captionWidth: -1
    property string heroTag: ""
    property bool showDownloadBadge: true
    // Set by the grid that builds the card.
    property int index: -1
    // Set by callers that handle a long press; without it the card offers
    // none: no haptic, and a held press ends as a tap.
    property bool longPressEnabled: false
    signal tapped()
    signal longPressed()
    signal secondaryTapped(point position)

    readonly property real tileWidth: captionWidth > 0 ? captionWidth : size === "compact" ? 150 : width
    readonly property real radius: AlbumCards.cornerRadius >= 999 ? layout.cardWidth / 2 : AlbumCards.cornerRadius
    readonly property bool usesHoverActions: ShellScope.inputPolicy.pointerInput
    // The list the card scrolls in.
    property Item scrollable: null
    readonly property bool scrolling: scrollable ? scrollable.moving : false // qmllint disable type
    readonly property bool fastFling: scrollable
                                      ? Math.max(Math.abs(scrollable.verticalVelocity), Math.abs(scrollable.horizontalVelocity)) // qmllint disable type
                                        > AlbumCards.fastFlingVelocity
                                      : false

    implicitWidth: layout.implicitWidth
    implicitHeight: layout.implicitHeight

    function findScrollable() {
        for (let p = card.parent; p; p = p.parent) {
            if (p.hasOwnProperty("moving") && p.hasOwnProperty("verticalVelocity"))
                return p
        }
        return null
    }
    Component.onCompleted: scrollable = findScrollable()

    AlbumCardCaptionLayout {
        id: layout
        cardWidth: card.tileWidth > 0 ? card.tileWidth : 150
        title: card.title
        subtitle: card.artistName
        moving: card.scrolling

        // The cover has appeared (from memory or not); a new cover starts over.
        CoverReadyScope {
            id: readiness
            objectName: "albumCardReadyScope"
            width: layout.cardWidth
            height: layout.cardWidth
            coverArtId: card.coverArtId
            revision: card.coverArtRevision

            // The card's elevation; flat surfaces cast none. The tile is
            // opaque: only the rim around it is drawn.
            CardShadow {
                objectName: "albumCardShadow"
                hollow: true
                x: tile.x - extent
                y: tile.y - extent
                width: tile.width + 2 * extent
                height: tile.height + 2 * extent
                radius: card.radius
                blur: 6
                offsetY: 2
                color: Qt.rgba(0, 0, 0, 0.3)
            }

            Rectangle {
                id: tile
                objectName: "albumCardTile"
                width: card.tileWidth
                height: width
                radius: card.radius
                color: Theme.colors.cardColor !== undefined ? Theme.colors.cardColor : Theme.colors.surfaceContainerLow
                clip: true

                CoverArtImage {
                    placeholderIcon: "album_outlined"
                    id: cover
                    objectName: "albumCardCover"
                    anchors.fill: parent
                    coverArtId: card.coverArtId
                    size: 600
                    fit: 0
                    fadeInDuration: 150
                    revision: card.coverArtRevision
                    loadPriority: 1
                    borderRadius: card.radius
                    isRemoteSource: card.isExternal
                    remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
                }

                MouseArea {
                    objectName: "albumCardTapTarget"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: mouse => {
                        if (mouse.button === Qt.RightButton)
                            card.secondaryTapped(mapToItem(null, mouse.x, mouse.y))
                        else
                            card.tapped()
                    }
                    onPressAndHold: mouse => {
                        if (mouse.button !== Qt.LeftButton || !card.longPressEnabled) {
                            mouse.accepted = false
                            return
                        }
                        Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                        card.longPressed()
                    }
                }

                HeroRouteChrome {
                    anchors.fill: parent
                    heroTag: card.heroTag

                    Item {
                        width: tile.width
                        height: tile.height

                        AlbumCardLabel {
                            title: card.title
                            subtitle: card.artistName
                            coverArtId: card.coverArtId
                            revision: card.coverArtRevision
                            readiness: readiness
                            moving: card.scrolling
                            fastFling: card.fastFling
                        }

                        AlbumDownloadBadge {
                            objectName: "albumDownloadBadge"
                            visible: card.showDownloadBadge
                            albumId: card.showDownloadBadge ? card.albumId : ""
                            anchors.top: parent.top
                            anchors.right: parent.right
                            anchors.topMargin: 8
                            anchors.rightMargin: 8
                        }

                        Item {
                            id: hoverPlay
                            anchors.fill: parent
                            visible: card.albumId !== "" && card.usesHoverActions
                            readonly property bool hovered: hover.hovered
                            property bool present: false
                            HoverHandler {
                                id: hover
                                onHoveredChanged: if (hovered) hoverPlay.present = true
                            }
                            Item {
                                anchors.centerIn: parent
                                width: 52
                                height: 52
                                Loader {
                                    anchors.fill: parent
                                    active: hoverPlay.present
                                    sourceComponent: TarloIconButton {
                                        id: playButton
                                        objectName: "albumCardHoverPlay"
                                        width: 52
                                        height: 52
                                        text: IconSet.glyph("play_arrow")
                                        font.family: IconSet.family
                                        font.pixelSize: 28
                                        opacity: 0
                                        // No clicks and no focus while it fades out.
                                        enabled: hoverPlay.hovered
                                        focusPolicy: hoverPlay.hovered ? Qt.StrongFocus : Qt.NoFocus
                                        Accessible.role: Accessible.Button
                                        Accessible.name: "Play Album"
                                        readonly property color fill: AlbumCards.hoverPlayColor(Theme.data)
                                        palette.button: fill
                                        palette.buttonText: Qt.colorEqual(fill, "white") ? "black" : Theme.colors.onPrimary
                                        readonly property bool reduceMotion: Theme.reduceMotion
                                        Behavior on opacity {
                                            NumberAnimation { duration: playButton.reduceMotion ? 0 : 120 }
                                        }
                                        Component.onCompleted: opacity = Qt.binding(() => hoverPlay.hovered ? 1 : 0)
                                        onOpacityChanged: if (opacity === 0 && !hoverPlay.hovered) hoverPlay.present = false
                                        onClicked: AlbumCards.playAlbum(card.albumId)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
