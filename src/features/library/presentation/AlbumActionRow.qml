import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Play, shuffle, like, download, rating and the filters of the album page.
WrapFlow {
    id: row
    property var model: null
    // A short header's like button is compact; a compact or short one shows
    // the download action as its icon with the label as tooltip.
    property bool compactLike: false
    property bool iconOnlyDownload: false
    spacing: 8
    // The more button's sheet is the page's.
    signal moreRequested()

    EntityActionBar {
        compact: false
        playKey: "albumPlay"
        shuffleKey: "albumShuffle"
        enabled: row.model ? row.model.canPlay : false
        onPlay: row.model.playAll(false)
        onShuffle: row.model.playAll(true)
    }
    StarButton {
        objectName: "albumLike"
        visible: row.model ? row.model.offersLibraryActions : false
        starred: row.model ? row.model.liked : false
        actionEnabled: row.model ? !row.model.likeBusy : false
        tooltip: starred ? "Liked" : "Like"
        label: "Like"
        activeLabel: "Liked"
        iconOnly: row.compactLike
        onActivated: row.model.toggleLike()
    }
    EntitySecondaryAction {
        key: "albumDownload"
        compact: row.iconOnlyDownload
        visible: row.model ? row.model.offersLibraryActions : false
        icon: "download"
        label: "Download Album"
        onTriggered: row.model.downloadAlbum()
    }
    // The rating: a star and "Rate" or "n/5"; expanded in place into five
    // stars. `t` runs from 0 (collapsed) to 1 (expanded): the collapsed face
    // is gone after the first 40 %, the stars come in from 30 %.
    Rectangle {
        id: rating
        objectName: "albumRatingButton"
        property bool expanded: false
        // The animation runs evenly from 0 to 1 and back; `t` is its value on
        // the ease-out cubic curve, so collapsing retraces the curve in reverse.
        property real progress: expanded ? 1 : 0
        readonly property real t: 1 - Math.pow(1 - progress, 3)
        // The star under the pointer; 0 for none. Held while the stars fold
        // away, forgotten once they are gone.
        readonly property int hoverStar: stars.item ? stars.item.hoverStar : 0 // qmllint disable type
        readonly property bool rated: row.model ? row.model.rating > 0 : false
        readonly property bool busy: row.model ? row.model.ratingBusy : false
        // The label fits up to a text scale of 1.3 (13 px shown at 16.9 px at most).
        readonly property bool showLabel: 13 * Theme.textScale <= 16.9
        readonly property real collapsedWidth: showLabel ? 92 : 48
        function collapse() { expanded = false }
        width: collapsedWidth + (202 - collapsedWidth) * t
        height: 40
        radius: Math.min(20, Theme.data ? Theme.data.controlRadius : 20)
        color: "transparent"
        border.width: 1
        border.color: rated ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.45)
                            : Theme.colors.outline
        clip: true
        Behavior on progress {
            NumberAnimation { duration: Theme.reduceMotion ? 0 : 240 }
        }
        HoverHandler { id: ratingHover }
        ToolTip.visible: ratingHover.hovered && !expanded
        ToolTip.delay: 600
        ToolTip.text: "Rating"

        Item {
            objectName: "albumRatingLabel"
            readonly property string text: row.model ? row.model.ratingLabel : "Rate"
            anchors.centerIn: parent
            width: rating.collapsedWidth
            height: 40
            visible: rating.t < 1
            opacity: Math.max(0, Math.min(1, 1 - rating.t / 0.4))
            Accessible.role: Accessible.Button
            Accessible.name: "Rating"
            Row {
                anchors.centerIn: parent
                spacing: 6
                ShellIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: rating.rated ? "star" : "star_border"
                    size: 16
                    color: rating.rated ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                }
                Text {
                    objectName: "albumRatingText"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: rating.showLabel
                    text: row.model ? row.model.ratingLabel : "Rate"
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: rating.rated ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: !rating.busy && !rating.expanded
                onClicked: rating.expanded = true
            }
        }
        // Five stars that preview the rating under the pointer, then the
        // close button (a spinner while the rating is written). Made as the
        // rating opens and dropped once folded: most visits never rate.
        Loader {
            id: stars
            anchors.centerIn: parent
            active: rating.t > 0
            sourceComponent: Row {
                objectName: "albumRatingStars"
                readonly property int hoverStar: starHover.hovered && starHover.star > 0 ? starHover.star : 0
                opacity: Math.max(0, Math.min(1, (rating.t - 0.3) / 0.7))
                spacing: 0
                // One hover over the row: the star is the 30 px cell under the pointer.
                HoverHandler {
                    id: starHover
                    readonly property int star: point.position.x >= 0 && point.position.x < 150
                                                ? Math.floor(point.position.x / 30) + 1 : 0
                }
                Repeater {
                    model: 5
                    delegate: Item {
                        id: star
                        required property int index
                        readonly property int number: index + 1
                        readonly property int shown: rating.hoverStar > 0 ? rating.hoverStar
                                                                           : (row.model ? row.model.rating : 0)
                        readonly property bool filled: number <= shown
                        objectName: "albumRatingStar-" + number
                        width: 30
                        height: 40
                        ShellIcon {
                            anchors.centerIn: parent
                            name: star.filled ? "star" : "star_border"
                            size: 20
                            color: star.filled ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                            opacity: star.filled ? 1 : 0.4
                            scale: star.filled ? 1 : 0.92
                            Behavior on scale { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            enabled: !rating.busy && rating.expanded
                            onClicked: {
                                row.model.tapStar(star.number)
                                rating.collapse()
                            }
                        }
                    }
                }
                Item { width: 2; height: 40 }
                Item {
                    width: 28
                    height: 40
                    TarloBusyIndicator {
                        objectName: "albumRatingBusy"
                        anchors.centerIn: parent
                        width: 14
                        height: 14
                        visible: rating.busy
                        running: visible
                    }
                    TarloIconButton {
                        objectName: "albumRatingClose"
                        anchors.centerIn: parent
                        visible: !rating.busy
                        text: IconSet.glyph("close")
                        font.family: IconSet.family
                        font.pixelSize: 14
                        opacity: 0.6
                        onClicked: rating.collapse()
                    }
                }
            }
        }
    }
    TarloIconButton {
        id: filterButton
        objectName: "album-filter-button"
        readonly property int filterCount: row.model ? row.model.filterCount : 0
        text: IconSet.glyph("filter_list")
        font.family: IconSet.family
        Accessible.name: "Filters"
        checked: filterCount > 0
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "Filters"
        // Outlined on the desktop header.
        background: Rectangle {
            radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
            color: filterButton.checked ? Qt.alpha(Theme.colors.primary, 0.16)
                 : filterButton.hovered ? Qt.alpha(Theme.colors.onSurface, 0.08) : "transparent"
            border.width: 1
            border.color: Theme.colors.outline
        }
        // The number of active filters over the icon's corner.
        Rectangle {
            objectName: "album-filter-badge"
            visible: filterButton.filterCount > 0
            width: Math.max(16, badgeLabel.implicitWidth + 8)
            height: 16
            radius: 8
            x: filterButton.width - width - 2
            y: 2
            color: Theme.colors.primary
            Text {
                id: badgeLabel
                objectName: "album-filter-badge-label"
                anchors.centerIn: parent
                text: String(filterButton.filterCount)
                textFormat: Text.PlainText
                font.pixelSize: 11
                font.weight: Font.Bold
                color: Theme.colors.onPrimary
            }
        }
        onClicked: filterMenu.opened ? filterMenu.close() : filterMenu.open()
        TarloMenu {
            id: filterMenu
            y: filterButton.height
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            // Check boxes, not menu items: toggling one leaves the menu open.
            TarloCheckDelegate {
                objectName: "album-filter-liked"
                width: parent ? parent.width : implicitWidth
                text: "Liked"
                checked: row.model ? row.model.showLikedOnly : false
                onToggled: row.model.showLikedOnly = checked
            }
            TarloCheckDelegate {
                objectName: "album-filter-downloaded"
                width: parent ? parent.width : implicitWidth
                text: "Downloaded"
                checked: row.model ? row.model.downloadedOnly : false
                onToggled: row.model.downloadedOnly = checked
            }
        }
    }
    // Off the desktop form: the album's overflow sheet.
    TarloIconButton {
        objectName: "albumMore"
        visible: row.model ? row.model.showsMoreButton : false
        text: IconSet.glyph("more_vert")
        font.family: IconSet.family
        Accessible.name: "Show menu"
        ToolTip.text: "Show menu"
        onClicked: row.moreRequested()
    }
}
