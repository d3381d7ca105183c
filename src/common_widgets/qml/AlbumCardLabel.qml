import QtQuick
import Tarlo 1.0

// The caption drawn over an album cover, by the album-title shade: classic
// gives the dark scrim, dark the theme's tint with a fade band, color the
// tint sampled from the cover (the theme's tint without band until it
// arrives). Nothing in the flat look, whose caption sits below the card.
Item {
    id: label
    property string title: ""
    property string subtitle: ""
    property string coverArtId: ""
    property int revision: 0
    // The card's ready scope; none samples without waiting for the cover.
    property Item readiness: null
    property bool moving: false
    property bool fastFling: false
    anchors.fill: parent

    Loader {
        objectName: "albumCardCaption"
        anchors.fill: parent
        active: !Theme.data.flatArtworkText
        sourceComponent: AlbumCards.titleShade === 0 ? darkShade
                       : AlbumCards.titleShade === 2 ? coverTint : themeShade
    }

    Component {
        id: darkShade
        Item {
            DarkShadeLabel { title: label.title; subtitle: label.subtitle; moving: label.moving }
        }
    }

    Component {
        id: themeShade
        Item {
            readonly property captionTintColors tint: AlbumCards.themeCaptionTint(Theme.data)
            OverlayFadeLabel {
                title: label.title
                subtitle: label.subtitle
                moving: label.moving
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
            readonly property captionTintColors themeTint: AlbumCards.themeCaptionTint(Theme.data)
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
                coverArtId: label.coverArtId
                revision: label.revision // qmllint disable type
                hasReadiness: label.readiness !== null
                coverInstant: label.readiness !== null && label.readiness.fromMemory
                coverReady: label.readiness !== null && label.readiness.ready
                scrolling: label.moving
                fastFling: label.fastFling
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
                title: label.title
                subtitle: label.subtitle
                moving: label.moving
                fadeBand: tintState.hasTint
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
