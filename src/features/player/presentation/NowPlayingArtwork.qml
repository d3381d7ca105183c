import QtQuick
import Tarlo 1.0

// The artwork of what plays inside its gesture frame: a tap plays or
// pauses, a horizontal swipe skips (with the rubber band where the engine
// would not move), and the engine's refusals nudge it with an edge glow. A
// new artwork key swaps the image with the change's motion.
Item {
    id: frame
    property NowPlayingBodyModel model: null
    property real size: 300
    property string keyPrefix: "cover-"
    // Under a panel: no tap or swipe reaches the engine.
    property bool covered: false
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    readonly property bool radio: content.radio === true
    readonly property string artKey: content.artworkKey || ""
    readonly property int feedbackSign: model !== null ? model.feedbackSign : 0
    readonly property bool reduced: model !== null && model.reducedMotion
    width: size
    height: size

    component ArtLayer: Item {
        id: layer
        property nowPlayingContent layerContent
        property real artSize: 300
        property string artShape: ""
        readonly property nowPlayingContent shown: layerContent
        readonly property bool layerRadio: shown.radio === true
        readonly property string layerCover: shown.coverArtId || ""
        readonly property string layerUrl: shown.artworkUrl || ""
        anchors.fill: parent
        // Without a cover id: the outlined album placeholder in the same shape.
        CoverArtImage {
            objectName: "nowPlayingCoverArt"
            anchors.fill: parent
            visible: !layer.layerRadio && (layer.layerCover !== "" || layer.layerUrl === "")
            coverArtId: layer.layerCover
            placeholderIcon: "album_outlined"
            size: 600
            fetchSize: 600
            loadPriority: 2
            shapeRole: CoverArtImageController.ShapeRole.nowPlaying
            isRemoteSource: layer.shown.external === true
            remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
        }
        NowPlayingRadioArt {
            anchors.centerIn: parent
            visible: layer.layerRadio || (layer.layerCover === "" && layer.layerUrl !== "")
            artworkUrl: layer.layerUrl
            size: layer.artSize
            shape: layer.artShape
        }
    }

    // 0..1 of the feedback nudge.
    property real feedbackValue: 0
    NumberAnimation {
        id: feedbackRun
        target: frame
        property: "feedbackValue"
        from: 0
        to: 1
        duration: frame.reduced ? 0 : 150
    }
    Connections {
        target: frame.model
        function onFeedbackChanged() {
            if (frame.model.feedback !== "")
                feedbackRun.restart()
        }
    }

    Item {
        id: art
        objectName: frame.keyPrefix + frame.artKey
        width: frame.size
        height: frame.size
        x: frame.reduced ? 0 : frame.feedbackSign * 0.018 * Math.sin(Math.PI * frame.feedbackValue) * frame.size
        clip: true
        scale: frame.model !== null ? 1 - 0.015 * Math.min(Math.abs(Math.max(-0.28, Math.min(0.28, frame.model.swipeValue))) / 0.28, 1) : 1
        Behavior on scale {
            enabled: frame.model !== null && frame.model.swipeSettleMs > 0
            NumberAnimation { duration: frame.model !== null ? frame.model.swipeSettleMs : 0; easing.type: Easing.OutCubic }
        }

        // The artwork that is leaving, frozen on its content, fades out
        // under the new one.
        ArtLayer {
            id: outgoing
            objectName: "nowPlayingArtworkOutgoing"
            visible: opacity > 0
            opacity: 0
            artSize: frame.size
            artShape: frame.model !== null ? frame.model.artShape : ""
        }
        ArtLayer {
            id: swap
            layerContent: frame.content
            artSize: frame.size
            artShape: frame.model !== null ? frame.model.artShape : ""
        }

        // The edge glow of the engine's refusals.
        Rectangle {
            id: glow
            objectName: frame.model !== null && frame.model.feedback !== ""
                        ? "track-navigation-feedback-" + frame.model.feedback : ""
            visible: frame.feedbackSign !== 0
            width: 34
            height: parent.height
            x: frame.feedbackSign > 0 ? 0 : parent.width - width
            readonly property real strength: frame.reduced ? 0.36
                                            : Math.max(0, Math.min(1, 0.36 * Math.sin(Math.PI * frame.feedbackValue)))
            Accessible.ignored: true
            // Flat surfaces with a flat now-playing area: one solid fill.
            readonly property bool flat: Theme.data ? Theme.data.flatNowPlaying : false
            color: flat ? Qt.alpha(Theme.colors.primary, strength) : "transparent"
            Rectangle {
                objectName: "trackNavigationFeedbackGradient"
                anchors.fill: parent
                visible: !glow.flat
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop {
                        position: 0
                        color: Qt.alpha(Theme.colors.primary, frame.feedbackSign > 0 ? glow.strength : 0)
                    }
                    GradientStop {
                        position: 1
                        color: Qt.alpha(Theme.colors.primary, frame.feedbackSign > 0 ? 0 : glow.strength)
                    }
                }
            }
        }
        // The live region screen readers hear the refusal from.
        Item {
            objectName: "trackNavigationAnnouncement"
            anchors.fill: glow
            visible: frame.feedbackSign !== 0
            readonly property string text: frame.model !== null ? frame.model.feedbackLabel : ""
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    // A new artwork key: the change's motion. Automatic, the old artwork
    // fades and shrinks while the new one fades in and grows; manual (a
    // skip), the old one is nearly gone after 38 % of the switch and the new
    // one comes after a short gap.
    property string shownKey: ""
    property nowPlayingContent shownContent
    function releaseOutgoing() { outgoing.layerContent = noContent }
    onContentChanged: if ((content.artworkKey || "") === shownKey) shownContent = content
    onArtKeyChanged: {
        if (shownKey !== "" && shownKey !== artKey && model !== null) {
            swapIn.stop()
            swapOut.stop()
            const d = model.artworkSwitchMs
            const manual = model.artworkMotion === "manual"
            swapIn.delay = manual ? d * 0.42 : 0
            swapIn.length = manual ? d * 0.58 : d
            swapOut.length = manual ? d * 0.38 : d
            swapOut.floor = manual ? 0.04 : 0
            if (d > 0) {
                outgoing.layerContent = shownContent
                outgoing.opacity = 1
                outgoing.scale = 1
                swap.opacity = 0
                swap.scale = 0.985
                swapOut.start()
                swapIn.start()
            }
        }
        shownKey = artKey
        shownContent = content
    }
    SequentialAnimation {
        id: swapOut
        property real length: 160
        property real floor: 0
        ParallelAnimation {
            NumberAnimation { target: outgoing; property: "opacity"; to: swapOut.floor; duration: swapOut.length; easing.type: Easing.InCubic }
            NumberAnimation { target: outgoing; property: "scale"; to: 0.985; duration: swapOut.length; easing.type: Easing.InCubic }
        }
        // Gone once the switch has ended (a manual one rests at 4 % until then).
        PauseAnimation { duration: Math.max(0, swapIn.delay + swapIn.length - swapOut.length) }
        PropertyAction { target: outgoing; property: "opacity"; value: 0 }
        ScriptAction { script: frame.releaseOutgoing() }
    }
    SequentialAnimation {
        id: swapIn
        property real delay: 0
        property real length: 160
        PauseAnimation { duration: swapIn.delay }
        ParallelAnimation {
            NumberAnimation { target: swap; property: "opacity"; to: 1; duration: swapIn.length; easing.type: Easing.OutCubic }
            NumberAnimation { target: swap; property: "scale"; to: 1; duration: swapIn.length; easing.type: Easing.OutCubic }
        }
    }

    // A station's art takes no gestures: a tap must not pause the stream.
    TapHandler {
        objectName: "nowPlayingArtworkTap"
        enabled: !frame.radio && !frame.covered
        onTapped: if (frame.model !== null) frame.model.togglePlayPause()
    }
    DragHandler {
        id: swipe
        objectName: "nowPlayingArtworkSwipe"
        enabled: !frame.radio && frame.model !== null && !frame.covered
        target: null
        yAxis.enabled: false
        property real lastX: 0
        onActiveChanged: {
            if (active) {
                lastX = 0
                frame.model.artDragStart()
            } else {
                frame.model.artDragEnd(centroid.velocity.x)
            }
        }
        onTranslationChanged: {
            if (!active) return
            const delta = translation.x - lastX
            lastX = translation.x
            frame.model.artDragUpdate(delta, frame.width)
        }
        onCanceled: frame.model.artDragCancel()
    }
}
