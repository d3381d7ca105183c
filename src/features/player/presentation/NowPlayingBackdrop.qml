import QtQuick
import Tarlo 1.0

// The surface behind a now-playing view: the plain surface, a tint from the
// artwork running from the top into the surface at 70 % of the height, or
// (with the artwork setting) the blurred artwork layer under its scrim. Its
// descendants read `artworkVisible` and `accent` to stay readable over it.
Item {
    id: backdrop
    objectName: "nowPlayingBackdrop"
    // A NowPlayingBackdropModel.
    property var model: null
    property bool paintSurface: true
    property bool reducedMotion: false
    readonly property bool artworkVisible: model !== null && model.artworkShown
    readonly property color accent: model !== null && model.hasAccent
                                    ? model.accentFor(Theme.colors.primary, Theme.colors.onSurface, Theme.colors.surface)
                                    : Theme.colors.primary
    default property alias content: slot.data

    Rectangle {
        objectName: "nowPlayingSurface"
        anchors.fill: parent
        visible: backdrop.paintSurface
        color: Theme.colors.surface
        Behavior on color { ColorAnimation { duration: 200 } }
        Rectangle {
            id: tintBox
            objectName: "nowPlayingSurfaceTint"
            anchors.fill: parent
            visible: backdrop.model !== null && backdrop.model.tintPainted
            readonly property bool asGradient: backdrop.model !== null && backdrop.model.tintGradient
            // A new tint eases in; the previous one stays until it is known.
            property color decoration: backdrop.model !== null ? backdrop.model.tintDecoration : "transparent"
            Behavior on decoration {
                ColorAnimation { duration: backdrop.reducedMotion ? 0 : 180; easing.type: Easing.InOutCubic }
            }
            // Flat: the tint blended over the surface, one colour.
            color: asGradient ? "transparent" : decoration
            Rectangle {
                objectName: "nowPlayingSurfaceTintGradient"
                anchors.fill: parent
                visible: tintBox.asGradient
                gradient: Gradient {
                    GradientStop { position: 0.0; color: tintBox.decoration }
                    GradientStop { position: 0.7; color: Qt.rgba(0, 0, 0, 0) }
                }
            }
        }
    }
    // The blurred artwork under its readability scrim.
    Item {
        objectName: "nowPlayingArtworkBackground"
        anchors.fill: parent
        visible: backdrop.paintSurface && backdrop.artworkVisible && artwork.hasImage
        NowPlayingArtworkImage {
            id: artwork
            anchors.fill: parent
            sourceKey: backdrop.model !== null && backdrop.model.artworkShown ? backdrop.model.artworkSourceKey : ""
            artworkKey: backdrop.model !== null && backdrop.model.artworkShown ? backdrop.model.artworkKey : ""
            onArtworkAvailability: function(key, available) {
                if (backdrop.model !== null)
                    backdrop.model.artworkAvailable(key, available)
            }
            // A new image cross-fades over the one it replaces.
            onShownKeyChanged: if (fade < 1) fadeIn.restart()
            NumberAnimation {
                id: fadeIn
                target: artwork
                property: "fade"
                from: 0
                to: 1
                duration: backdrop.reducedMotion ? 0 : 180
            }
        }
        Rectangle {
            objectName: "nowPlayingArtworkScrim"
            anchors.fill: parent
            color: backdrop.model !== null
                   ? backdrop.model.scrimFor(backdrop.model.scrimBase(artwork.meanColour), Theme.colors.primary,
                                             Theme.colors.onSurface,
                                             Theme.colors.surface, Theme.colors.onSurfaceVariant)
                   : "transparent"
            Behavior on color { ColorAnimation { duration: backdrop.reducedMotion ? 0 : 200; easing.type: Easing.InOutCubic } }
        }
        // A light shade along the bottom edge, from 80 % of the height.
        Rectangle {
            id: shade
            objectName: "nowPlayingArtworkShade"
            anchors.fill: parent
            readonly property color base: backdrop.model !== null ? backdrop.model.darkBaseOr(Theme.colors.surface)
                                                                   : Theme.colors.surface
            gradient: Gradient {
                GradientStop { position: 0.8; color: Qt.alpha(shade.base, 0) }
                GradientStop { position: 1.0; color: Qt.alpha(shade.base, 0.15) }
            }
        }
    }
    Item {
        id: slot
        anchors.fill: parent
    }
}
