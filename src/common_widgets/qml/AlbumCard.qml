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
    signal tapped()
    signal longPressed()
    signal secondaryTapped(point position)

    readonly property real tileWidth: captionWidth > 0 ? captionWidth : size === "compact" ? 150 : width
    readonly property bool captionBelow: Theme.data.flatArtworkText
    readonly property real radius: AlbumCards.cornerRadius >= 999 ? tileWidth / 2 : AlbumCards.cornerRadius
    readonly property bool usesHoverActions: ShellScope.inputPolicy.pointerInput !== false
    // The list the card scrolls in.
    property Item scrollable: null
    readonly property bool scrolling: scrollable ? scrollable.moving : false
    readonly property bool fastFling: scrollable
                                      ? Math.max(Math.abs(scrollable.verticalVelocity), Math.abs(scrollable.horizontalVelocity))
                                        > AlbumCards.fastFlingVelocity
                                      : false

    implicitWidth: tileWidth > 0 ? tileWidth : 150
    implicitHeight: tile.height + (captionBelow ? belowCaption.height : 0)

    function findScrollable() {
        for (let p = card.parent; p; p = p.parent) {
            if (p.hasOwnProperty("moving") && p.hasOwnProperty("verticalVelocity"))
                return p
        }
        return null
    }
    Component.onCompleted: scrollable = findScrollable()

    // The cover has appeared (instant: from memory); a new cover starts over.
    QtObject {
        id: readiness
        property bool ready: false
        property bool instant: false
    }
    function resetReadiness() {
        readiness.instant = false
        readiness.ready = false
    }
    onCoverArtIdChanged: resetReadiness()
    onCoverArtRevisionChanged: resetReadiness()

    // Inline components see none of the card's ids: texts come in as properties.
    component CaptionTexts: Column {
        id: texts
        property string title
        property string subtitle
        property bool moving
        property color titleColor
        property color subtitleColor
        spacing: 2
        MarqueeText {
            objectName: "albumCardTitle"
            width: parent.width
            text: texts.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: texts.titleColor
            onScreen: !texts.moving
        }
        Text {
            objectName: "albumCardArtist"
            width: parent.width
            text: texts.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: texts.subtitleColor
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    // The caption in a tint's colours: animated, a 24-high fade above a
    // solid panel; otherwise one gradient behind the text.
    component OverlayFadeLabel: Item {
        id: label
        property color background
        property color textColor
        property color secondaryColor
        property bool animated: true
        property string title
        property string subtitle
        property bool moving
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: animated ? 24 + panel.height : texts.height + 36
        Rectangle {
            objectName: "albumCardTintFade"
            visible: label.animated
            width: parent.width
            height: 24
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.alpha(label.background, 0) }
                GradientStop { position: 1; color: label.background }
            }
        }
        Rectangle {
            id: panel
            objectName: "albumCardTintText"
            visible: label.animated
            y: 24
            width: parent.width
            height: texts.height + 16
            color: label.background
        }
        Rectangle {
            objectName: "albumCardTitleSurfaceFade"
            visible: !label.animated
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.alpha(label.background, 0) }
                GradientStop { position: 0.45; color: label.background }
                GradientStop { position: 1; color: label.background }
            }
        }
        CaptionTexts {
            id: texts
            x: 10
            width: parent.width - 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 8
            title: label.title
            subtitle: label.subtitle
            moving: label.moving
            titleColor: label.textColor
            subtitleColor: label.secondaryColor
        }
    }

    // The card's elevation; flat surfaces cast none.
    CardShadow {
        objectName: "albumCardShadow"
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
            remoteSourceIndicatorPolicy: "automatic"
            onImageReady: fromMemory => {
                readiness.instant = fromMemory
                readiness.ready = true
            }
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
                if (mouse.button === Qt.LeftButton) {
                    Haptics.play("listsAndMenus", "longPress")
                    card.longPressed()
                }
            }
        }

        HeroRouteChrome {
            anchors.fill: parent
            heroTag: card.heroTag

            Item {
                width: tile.width
                height: tile.height

                Loader {
                    objectName: "albumCardCaption"
                    anchors.fill: parent
                    active: !card.captionBelow
                    sourceComponent: AlbumCards.titleShade === 0 ? darkShade
                                   : AlbumCards.titleShade === 2 ? coverTint : themeShade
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
                            sourceComponent: RoundButton {
                                id: playButton
                                objectName: "albumCardHoverPlay"
                                width: 52
                                height: 52
                                text: "\u25B6"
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

    Column {
        id: belowCaption
        objectName: "albumCardFlatCaption"
        visible: card.captionBelow
        y: tile.height
        width: card.tileWidth
        topPadding: 6
        bottomPadding: 1
        spacing: 2
        Text {
            objectName: "albumCardFlatTitle"
            width: parent.width
            text: card.title
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
            elide: Text.ElideRight
        }
        Text {
            objectName: "albumCardFlatArtist"
            width: parent.width
            text: card.artistName
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.colors.onSurfaceVariant
            elide: Text.ElideRight
        }
    }

    Component {
        id: darkShade
        Item {
            objectName: "albumCardDarkShade"
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: shadeTexts.height + 40
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.72) }
                }
            }
            CaptionTexts {
                id: shadeTexts
                x: 10
                width: parent.width - 20
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 8
                title: card.title
                subtitle: card.artistName
                moving: card.scrolling
                titleColor: Qt.rgba(1, 1, 1, 0.95)
                subtitleColor: Qt.rgba(1, 1, 1, 0.78)
            }
        }
    }

    Component {
        id: themeShade
        Item {
            readonly property var tint: AlbumCards.themeCaptionTint(Theme.data)
            OverlayFadeLabel {
                title: card.title
                subtitle: card.artistName
                moving: card.scrolling
                background: parent.tint.background
                textColor: parent.tint.text
                secondaryColor: parent.tint.secondaryText
            }
        }
    }

    Component {
        id: coverTint
        Item {
            id: layerItem
            objectName: "albumCardCaptionLayer"
            // Its own layer: tint animations repaint only the caption.
            layer.enabled: true
            readonly property var themeTint: AlbumCards.themeCaptionTint(Theme.data)
            readonly property alias controller: tintState
            property real progress: 1

            function mix(a, b, t) {
                return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                               a.a + (b.a - a.a) * t)
            }

            CoverTintLabelController {
                id: tintState
                objectName: "albumCardTintState"
                item: layerItem
                coverArtId: card.coverArtId
                revision: card.coverArtRevision
                hasReadiness: true
                coverInstant: readiness.instant
                coverReady: readiness.ready
                scrolling: card.scrolling
                fastFling: card.fastFling
                onTintChanged: {
                    tintAnimation.stop()
                    // The item's theme: attached to this QObject it would be the default.
                    if (!hasTint || applyInstantly || layerItem.Theme.reduceMotion) {
                        layerItem.progress = 1
                    } else {
                        layerItem.progress = 0
                        tintAnimation.start()
                    }
                }
            }
            NumberAnimation {
                id: tintAnimation
                objectName: "albumCardCoverTint"
                target: layerItem
                property: "progress"
                from: 0
                to: 1
                duration: 200
            }
            OverlayFadeLabel {
                title: card.title
                subtitle: card.artistName
                moving: card.scrolling
                animated: tintState.hasTint
                background: tintState.hasTint ? layerItem.mix(layerItem.themeTint.background, tintState.background, layerItem.progress)
                                              : layerItem.themeTint.background
                textColor: tintState.hasTint ? layerItem.mix(layerItem.themeTint.text, tintState.text, layerItem.progress)
                                             : layerItem.themeTint.text
                secondaryColor: tintState.hasTint ? layerItem.mix(layerItem.themeTint.secondaryText, tintState.secondaryText, layerItem.progress)
                                                  : layerItem.themeTint.secondaryText
            }
        }
    }
}
