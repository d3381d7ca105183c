import QtQuick
import Tarlo 1.0

// Cover tiles in a grid whose columns and tile size follow the width and
// the artwork size setting. Several grid sections may stack in one list
// (`sections`); each list item is one row of tiles, built as it scrolls
// into view. A tile component gets its item number through an `index`
// property. When the columns change, the item at the top stays there.
ListView {
    id: grid
    // One grid: its tiles and the component that builds one.
    property int itemCount: 0
    property Component tileDelegate: null
    property bool artistTiles: false
    property real trailingInset: 0
    property string anchorKey: ""
    // Stacked grids: [{key, itemCount, artistTiles, trailingInset, delegate,
    // leadingExtent, leading}]; `leading` (a title) fills the band of
    // leadingExtent above the section's first row.
    property var sections: null
    // GridArtworkSize: 0 auto, 1 small, 2 medium, 3 large; the setting's by default.
    property int artworkSize: AlbumCards.gridArtworkSize
    readonly property alias rows: rowModel
    readonly property var sectionList: sections ? sections : [{ key: anchorKey, itemCount: itemCount,
                                                                artistTiles: artistTiles, trailingInset: trailingInset,
                                                                delegate: tileDelegate }]

    model: rowModel
    boundsBehavior: Flickable.StopAtBounds
    // While the user moves the list, a drag past the ends leaves the rows
    // where they are (the pull shows as the overshoot): the list's estimated
    // height changes as rows come and go, and each change would snap a
    // content dragged past the top back to it in the middle of the pull.
    // At rest the rows follow the bounds, so a jump made before the rows
    // are laid out is not cut short at the bounds of the moment.
    boundsMovement: moving ? Flickable.StopAtBounds : Flickable.FollowBoundsBehavior
    reuseItems: true
    // Rows are made as they come into view: the first frame makes only
    // the rows it shows.
    cacheBuffer: 0

    ContentGridRows {
        id: rowModel
        view: grid
        width: grid.width
        artworkSize: grid.artworkSize
        captionsBelowArtwork: grid.Theme.data.flatArtworkText
        titleLineHeight: captionProbe.titleLine
        subtitleLineHeight: captionProbe.subtitleLine
        artistNameHeight: artistProbe.implicitHeight
        sections: grid.sectionList.map(s => ({ key: s.key || "", itemCount: s.itemCount || 0,
                                               artistTiles: !!s.artistTiles, trailingInset: s.trailingInset || 0,
                                               leadingExtent: s.leadingExtent || 0 }))
    }

    // The caption and name heights, measured as the tiles lay them out.
    AlbumCardCaptionProbe { id: captionProbe }
    // Two lines of an artist tile's name, in the style the tile sets it.
    Text { textFormat: Text.PlainText; id: artistProbe; visible: false; text: "Ag\nAg"; font: Theme.text.bodySmall; maximumLineCount: 4 }

    delegate: Item {
        id: row
        required property int sectionIndex
        required property int firstItem
        required property int tileCount
        required property real tileExtent
        required property real spacing
        required property real rowHeight
        required property real itemHeight
        required property real leftPadding
        required property real leadingExtent
        readonly property var gridSection: grid.sectionList[sectionIndex]
        readonly property Component tile: gridSection ? gridSection.delegate : null
        width: grid.width
        height: itemHeight
        // A row waiting in the reuse pool shows nothing, also to automation.
        ListView.onPooled: visible = false
        ListView.onReused: visible = true

        Loader {
            width: row.width
            height: row.leadingExtent
            active: row.leadingExtent > 0 && !!row.gridSection && !!row.gridSection.leading
            sourceComponent: active ? row.gridSection.leading : null
        }

        Repeater {
            model: row.tileCount
            Loader {
                id: cell
                required property int index
                readonly property int itemIndex: row.firstItem + index
                x: row.leftPadding + index * (row.tileExtent + row.spacing)
                y: row.leadingExtent
                width: row.tileExtent
                height: row.rowHeight
                sourceComponent: row.tile
                function pass() {
                    if (item && item.hasOwnProperty("index"))
                        item.index = itemIndex
                }
                onLoaded: pass()
                onItemIndexChanged: pass()
            }
        }
    }
}
