import QtQuick
import Tarlo 1.0

// A list that is still loading: so many identical shimmer tiles, as tall
// as they are, without padding and without scrolling.
Column {
    id: page
    property int rowCount: 8
    property real leadingSize: 48
    property bool adaptsToTrackRow: false
    property bool badge: false
    property bool desktop: true

    // Pages keep their loading outline around, hidden, for when they load
    // again: its tiles exist only while it shows.
    Repeater {
        model: page.visible ? Math.max(0, page.rowCount) : 0
        ShimmerListTile {
            width: page.width
            leadingSize: page.leadingSize
            adaptsToTrackRow: page.adaptsToTrackRow
            badge: page.badge
            desktop: page.desktop
        }
    }
}
