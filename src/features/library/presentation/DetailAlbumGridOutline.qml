import QtQuick
import Tarlo 1.0

// The artist page's loading outline: a section title and one row of album
// tiles sized as the album grid sizes them for this width.
Column {
    id: outline
    objectName: "detail-album-grid-outline"
    readonly property contentGridGeometry geometry: AlbumCards.albumTileGeometry(width)
    readonly property real tileRadius: AlbumCards.coverArtShape === "square" ? 0 : 12
    spacing: 16
    Accessible.ignored: true

    DetailOutlineBlock { blockHeight: 20; blockWidth: 96 }
    Row {
        spacing: outline.geometry.spacing
        Repeater {
            model: outline.geometry.columns
            DetailOutlineBlock {
                objectName: "detail-album-grid-outline-tile"
                blockHeight: outline.geometry.tile
                blockWidth: outline.geometry.tile
                borderRadius: outline.tileRadius
            }
        }
    }
}
