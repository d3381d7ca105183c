import QtQuick
import Tarlo 1.0

// The one view through which screens show a cover. Its controller decides
// the source, the interest with the load coordinator, the corners, the one
// retry and the one recovery; this file only lays them out. Images come
// through the cover provider, never from an address.
Item {
    id: cover
    property string coverArtId: ""
    property int size: 0
    property int fetchSize: 0
    // 0 cover, 1 contain, 2 fill.
    property int fit: 0
    property string placeholderIcon: "music_note"
    property real borderRadius: -1
    // The corners the radius rounds: 1 top left, 2 top right, 4 bottom left,
    // 8 bottom right; a cell of a larger rounded tile rounds only its own.
    property int roundedCorners: 15
    // A CoverArtImageController.ShapeRole.
    property int shapeRole: CoverArtImageController.ShapeRole.none
    // The role's rounded shape at this radius; negative: by the side.
    property real roundedRadius: -1
    property string semanticLabel: ""
    property int fadeInDuration: 150
    property bool showPlaceholderWhileLoading: true
    property bool showPlaceholderOnError: true
    property bool decodeAtFetchSize: false
    // Keep the old image until the new one is decoded.
    property bool gaplessPlayback: false
    property int revision: 0
    // 0 background, 1 visible, 2 critical.
    property int loadPriority: 1
    property bool isRemoteSource: false
    property int remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
    // Flat surfaces fill the placeholder with one colour.
    property bool flatSurfaces: Theme.data ? Theme.data.flatSurfaces : false
    readonly property alias controller: controller
    signal imageReady(bool fromMemory)

    Accessible.role: semanticLabel.length > 0 ? Accessible.Graphic : Accessible.NoRole
    Accessible.name: semanticLabel
    Accessible.ignored: semanticLabel.length === 0

    CoverArtImageController {
        id: controller
        item: cover
        coverArtId: cover.coverArtId
        size: cover.size
        fetchSize: cover.fetchSize
        logicalWidth: cover.width
        logicalHeight: cover.height
        maxWidth: cover.parent ? cover.parent.width : -1
        maxHeight: cover.parent ? cover.parent.height : -1
        devicePixelRatio: Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        fit: cover.fit
        borderRadius: cover.borderRadius
        roundedCorners: cover.roundedCorners
        shapeRole: cover.shapeRole
        roundedRadius: cover.roundedRadius
        revision: cover.revision
        loadPriority: cover.loadPriority
        decodeAtFetchSize: cover.decodeAtFetchSize
        showPlaceholderWhileLoading: cover.showPlaceholderWhileLoading
        showPlaceholderOnError: cover.showPlaceholderOnError
        gaplessPlayback: cover.gaplessPlayback
        onImageReady: fromMemory => {
            // The nearest ready scope above hears it first; the report stops there.
            for (let p = cover.parent; p; p = p.parent) {
                if (p.isCoverReadyScope === true) {
                    p.coverReady(fromMemory)
                    break
                }
            }
            cover.imageReady(fromMemory)
        }
    }

    // A side whose two corners stay square runs on past the clip by the
    // radius, so only the rounded corners show.
    Item {
        anchors.fill: parent
        visible: controller.showPlaceholder
        clip: cover.roundedCorners !== 15
        Rectangle {
            id: placeholder
            objectName: "coverArtPlaceholder"
            readonly property real cut: cover.roundedCorners === 15 || controller.circle ? 0 : radius
            readonly property bool squareLeft: (cover.roundedCorners & 5) === 0
            readonly property bool squareRight: (cover.roundedCorners & 10) === 0
            readonly property bool squareTop: (cover.roundedCorners & 3) === 0
            readonly property bool squareBottom: (cover.roundedCorners & 12) === 0
            x: squareLeft ? -cut : 0
            y: squareTop ? -cut : 0
            width: cover.width + (squareLeft ? cut : 0) + (squareRight ? cut : 0)
            height: cover.height + (squareTop ? cut : 0) + (squareBottom ? cut : 0)
            radius: controller.circle ? Math.min(cover.width, cover.height) / 2
                                      : Math.min(controller.cornerRadius, Math.min(cover.width, cover.height) / 2)
            readonly property color startColor: Theme.colors.surfaceContainerHigh
            readonly property color endColor: Theme.colors.surfaceContainerHighest
            // Flat surfaces: one colour; else from the top-start corner to
            // the bottom-end one.
            color: cover.flatSurfaces ? endColor : "transparent"
            DiagonalGradientBox {
                objectName: "coverArtPlaceholderGradient"
                visible: !cover.flatSurfaces
                anchors.fill: parent
                radius: parent.radius
                startColor: placeholder.startColor
                endColor: placeholder.endColor
                mirrored: cover.LayoutMirroring.enabled
            }
            ShellIcon {
                objectName: "coverArtPlaceholderIcon"
                x: -placeholder.x + (cover.width - width) / 2
                y: -placeholder.y + (cover.height - height) / 2
                name: cover.placeholderIcon
                size: controller.placeholderIconSize
                color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.5)
            }
        }
    }

    // Only gapless views keep the last image loaded under the new one.
    Loader {
        anchors.fill: parent
        active: cover.gaplessPlayback
        sourceComponent: Image {
            objectName: "coverArtHeldPicture"
            source: controller.heldSource
            visible: controller.showHeld && status === Image.Ready
            asynchronous: true
            cache: false
            fillMode: picture.fillMode
            Accessible.ignored: true
        }
    }

    Image {
        id: picture
        objectName: "coverArtPicture"
        anchors.fill: parent
        source: controller.source
        visible: controller.showImage && status === Image.Ready
        asynchronous: true
        // Decoded covers are kept by the provider, bounded by their bytes.
        cache: false
        smooth: true
        mipmap: false
        fillMode: cover.fit === 1 ? Image.PreserveAspectFit : cover.fit === 2 ? Image.Stretch : Image.PreserveAspectCrop
        horizontalAlignment: Image.AlignHCenter
        verticalAlignment: Image.AlignVCenter
        opacity: 1
        Accessible.ignored: true
        onStatusChanged: {
            if (status === Image.Ready && controller.networkImage && cover.fadeInDuration > 0 && !Theme.reduceMotion) {
                opacity = 0
                fadeIn.restart()
            }
            controller.imageStatusChanged(status, source)
        }
        NumberAnimation {
            id: fadeIn
            target: picture
            property: "opacity"
            to: 1
            duration: cover.fadeInDuration
            easing.type: Easing.InQuad
        }
    }

    // The remote mark over the cover: the pill from a side of 96 on, else the
    // circle. Made only where it shows: grids hold hundreds of covers.
    Loader {
        anchors.fill: parent
        active: cover.isRemoteSource && cover.remoteSourceIndicatorPolicy !== RemoteSource.RemoteSourceIndicatorPolicy.hidden
        sourceComponent: RemoteSourceArtworkOverlay {
            isRemoteSource: cover.isRemoteSource
            policy: cover.remoteSourceIndicatorPolicy
        }
    }
}
