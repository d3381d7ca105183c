import QtQuick
import Tarlo 1.0

// The flying cover of a hero flight: an item over the window that moves
// from one hero's scene rectangle to the other's as `progress` goes from 0
// to 1 (the page transition drives it, or fly() runs it). It shows the
// cover at a pixel size taken from the cover on the lower page, with
// corners that turn from that cover's radius into the upper hero's.
// Parts: "heroFlight", "heroFlightCover", "heroFlightImage".
Item {
    id: overlay
    anchors.fill: parent
    z: 1000
    property Item fromHero: null
    property Item toHero: null
    property bool push: true
    property real progress: 0
    property int duration: 300
    readonly property bool flying: flyingNow
    property bool flyingNow: false
    property string heroTag: ""
    // What the flight shows, fixed when it starts.
    property int pixelSize: -1
    property string coverArtId: ""
    property int revision: 0
    property bool isRemoteSource: false
    property int fit: 0
    property string placeholderIcon: "album"
    property real fromRadius: 0
    property real toRadius: 0
    signal landed()

    // The hero under `root` that carries the tag.
    function findHero(root, tag) {
        if (!root)
            return null
        if (root.isHeroCoverArt === true && root.heroTag === tag)
            return root
        const children = root.children
        for (let i = 0; i < children.length; ++i) {
            const found = findHero(children[i], tag)
            if (found)
                return found
        }
        return null
    }

    // A push flies from the hero on the lower page to the new page's; a pop
    // back to the lower page's. Both heroes hide while the flight stands in.
    function begin(from, to, isPush) {
        if (!from || !to)
            return false
        fromHero = from
        toHero = to
        push = isPush
        heroTag = to.heroTag
        const lower = isPush ? from : to
        const cover = lower.showCover ? lower.cover : null
        const ratio = Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1
        pixelSize = HeroFlightRules.pixelSize(cover && cover.decodeAtFetchSize ? cover.fetchSize : 0,
                                              cover ? cover.size : 0, lower.width, lower.height, ratio)
        coverArtId = cover ? cover.coverArtId : to.coverArtId
        isRemoteSource = cover ? cover.isRemoteSource : to.isRemoteSource
        // The lower cover's fit and placeholder, else a cover fit and the album icon.
        fit = cover ? cover.fit : 0
        placeholderIcon = cover ? cover.placeholderIcon : "album"
        revision = to.revision
        fromRadius = cover ? Math.max(0, cover.borderRadius) : 0
        toRadius = to.cornerRadius
        progress = 0
        from.inFlight = true
        to.inFlight = true
        flyingNow = true
        const tag = heroTag
        // After this frame, so that the flight's first frame still has them.
        if (isPush)
            Qt.callLater(() => HeroChromeRegistry.flightStarted(tag))
        return true
    }

    function finish() {
        if (!flyingNow)
            return
        flyingNow = false
        if (fromHero)
            fromHero.inFlight = false
        if (toHero)
            toHero.inFlight = false
        const tag = heroTag
        if (!push)
            Qt.callLater(() => HeroChromeRegistry.flightReturned(tag))
        landed()
    }

    function fly(from, to, isPush) {
        if (!begin(from, to, isPush))
            return
        if (Theme.reduceMotion || duration <= 0) {
            progress = 1
            finish()
            return
        }
        run.restart()
    }

    function sceneRect(hero) {
        return hero ? hero.mapToItem(overlay, 0, 0, hero.width, hero.height) : Qt.rect(0, 0, 0, 0)
    }
    // Read again each step: the pages move under the flight.
    readonly property rect flightRect: {
        const t = progress
        const a = sceneRect(fromHero)
        const b = sceneRect(toHero)
        return Qt.rect(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t,
                       a.width + (b.width - a.width) * t, a.height + (b.height - a.height) * t)
    }

    NumberAnimation {
        id: run
        target: overlay
        property: "progress"
        from: 0
        to: 1
        duration: overlay.duration
        easing.type: Easing.InOutCubic
        onFinished: overlay.finish()
    }

    Item {
        id: flight
        objectName: "heroFlight"
        visible: overlay.flyingNow
        x: overlay.flightRect.x
        y: overlay.flightRect.y
        width: overlay.flightRect.width
        height: overlay.flightRect.height

        // Loaded once at the flight's pixel size and a fixed box: its image
        // address must not change while the flight resizes.
        CoverArtImage {
            id: flightCover
            objectName: "heroFlightCover"
            readonly property real side: overlay.pixelSize > 0 ? overlay.pixelSize / (Screen.devicePixelRatio > 0 ? Screen.devicePixelRatio : 1) : 100
            width: side
            height: side
            transformOrigin: Item.TopLeft
            scale: side > 0 ? Math.max(flight.width, flight.height) / side : 1
            opacity: rounded.ready ? 0 : 1
            coverArtId: overlay.flyingNow ? overlay.coverArtId : ""
            size: Math.max(0, overlay.pixelSize)
            fetchSize: Math.max(0, overlay.pixelSize)
            decodeAtFetchSize: true
            borderRadius: 0
            fit: overlay.fit
            fadeInDuration: 0
            loadPriority: 2
            revision: overlay.revision
            placeholderIcon: overlay.placeholderIcon
            isRemoteSource: overlay.isRemoteSource
            remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
            onImageReady: rounded.reload()
        }
        RoundedCoverImage {
            id: rounded
            objectName: "heroFlightImage"
            anchors.fill: parent
            source: flightCover.controller.source
            radius: HeroFlightRules.radiusAt(overlay.fromRadius, overlay.toRadius, overlay.progress)
        }
    }
}
