import QtQuick
import Tarlo 1.0

// A playlist's cover from its songs' covers (blanks and repeats dropped, at
// most the first four): one fills the square, two to four share a 2 x 2 grid
// row by row, none shows the fallback tile.
Item {
    id: mosaic
    objectName: "playlistCoverMosaic"
    property var covers: []
    property real size: 48
    property string fallbackIcon: "auto_awesome"
    readonly property bool squareShape: AlbumCards.coverArtShape === "square"
    property real cornerRadius: squareShape ? 0 : size < 40 ? 4 : size < 96 ? 8 : 12
    // Callers may hand the songs' raw covers (the showcase's chart does).
    readonly property var chosen: {
        const ids = []
        for (const id of (covers || [])) {
            const trimmed = String(id).trim()
            if (trimmed.length > 0 && ids.indexOf(id) < 0)
                ids.push(id)
            if (ids.length === 4)
                break
        }
        return ids
    }
    readonly property int count: chosen.length

    width: size
    height: size

    Rectangle {
        objectName: "playlistCoverMosaicFallback"
        anchors.fill: parent
        visible: mosaic.count === 0
        radius: mosaic.cornerRadius
        color: Theme.colors.secondaryContainer
        ShellIcon {
            anchors.centerIn: parent
            name: mosaic.fallbackIcon
            size: mosaic.size * 0.36
            color: Theme.colors.onSecondaryContainer
        }
    }
    // The covers clipped to the radius as a whole: each cell rounds the
    // corner of the square it holds, its inner corners stay square.
    Grid {
        visible: mosaic.count > 0
        columns: mosaic.count === 1 ? 1 : 2
        Repeater {
            model: mosaic.chosen
            CoverArtImage {
                required property string modelData
                required property int index
                objectName: "playlistCoverMosaicCell-" + modelData
                // Laid into the box it is given, which a card may size
                // apart from the request size.
                readonly property bool whole: mosaic.count === 1
                width: whole ? mosaic.width : mosaic.width / 2
                height: whole ? mosaic.height : mosaic.height / 2
                size: whole ? mosaic.size : mosaic.size / 2
                fetchSize: Math.round(mosaic.size)
                coverArtId: modelData
                placeholderIcon: "album"
                borderRadius: mosaic.cornerRadius
                // Top left, top right, bottom left, bottom right; one cover all four.
                roundedCorners: mosaic.count === 1 ? 15 : [1, 2, 4, 8][index]
                loadPriority: 1
            }
        }
    }
}
