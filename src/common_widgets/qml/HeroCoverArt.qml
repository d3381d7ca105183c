import QtQuick
import Tarlo 1.0

// A cover that takes part in hero flights (list to detail, cover to
// viewer): the cover image fitted to cover its box, with no fade-in unless
// asked, and the remote mark over it. While a flight stands in for it, it is hidden.
// Parts: objectName + "Cover".
Item {
    id: hero
    readonly property bool isHeroCoverArt: true
    property string heroTag: ""
    property string coverArtId: ""
    property int revision: 0
    // Requested pixels; 0 for none.
    property int size: 0
    property real cornerRadius: 0
    property int fadeInDuration: 0
    property string placeholderIcon: "album_outlined"
    // 0 background, 1 visible, 2 critical.
    property int loadPriority: 1
    property bool isRemoteSource: false
    property int remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
    // False: the hero holds its own child (the viewer's progressive image).
    property bool showCover: true
    property bool inFlight: false
    default property alias content: extra.data
    readonly property Item cover: coverLoader.item // qmllint disable type
    signal ready(bool fromMemory)

    Item {
        anchors.fill: parent
        opacity: hero.inFlight ? 0 : 1
        Loader {
            id: coverLoader
            anchors.fill: parent
            active: hero.showCover
            sourceComponent: CoverArtImage {
                objectName: hero.objectName + "Cover"
                coverArtId: hero.coverArtId
                revision: hero.revision
                size: hero.size
                borderRadius: hero.cornerRadius
                fit: 0
                fadeInDuration: hero.fadeInDuration
                loadPriority: hero.loadPriority
                placeholderIcon: hero.placeholderIcon
                isRemoteSource: hero.isRemoteSource
                remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                onImageReady: fromMemory => hero.ready(fromMemory)
            }
        }
        Item { id: extra; anchors.fill: parent }
        Loader {
            anchors.fill: parent
            active: hero.isRemoteSource && hero.remoteSourceIndicatorPolicy !== RemoteSource.RemoteSourceIndicatorPolicy.hidden
            sourceComponent: RemoteSourceArtworkOverlay {
                isRemoteSource: hero.isRemoteSource
                policy: hero.remoteSourceIndicatorPolicy
            }
        }
    }
}
