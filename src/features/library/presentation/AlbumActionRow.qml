import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Play, shuffle, like, download, rating and the filters of the album page.
Flow {
    id: row
    property var model: null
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
        iconOnly: false
        onActivated: row.model.toggleLike()
    }
    EntitySecondaryAction {
        key: "albumDownload"
        visible: row.model ? row.model.offersLibraryActions : false
        icon: "\u2B07"
        label: "Download Album"
        onTriggered: row.model.downloadAlbum()
    }
    // The rating: a star and "Rate" or "n/5"; expanded into five stars.
    Rectangle {
        id: rating
        objectName: "albumRatingButton"
        property bool expanded: false
        // The star under the pointer; 0 for none.
        property int hoverStar: 0
        readonly property bool rated: row.model ? row.model.rating > 0 : false
        function collapse() {
            expanded = false
            hoverStar = 0
        }
        width: expanded ? 202 : 92
        height: 40
        radius: 20
        color: "transparent"
        border.width: 1
        border.color: rated ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.45)
                            : Theme.colors.outline
        clip: true
        Behavior on width { NumberAnimation { duration: Theme.reduceMotion ? 0 : 240; easing.type: Easing.OutCubic } }
        Text {
            objectName: "albumRatingLabel"
            anchors.centerIn: parent
            visible: !rating.expanded
            text: (rating.rated ? "\u2605 " : "\u2606 ") + (row.model ? row.model.ratingLabel : "Rate")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: rating.rated ? Theme.colors.primary : Theme.colors.onSurfaceVariant
            MouseArea {
                anchors.fill: parent
                enabled: row.model ? !row.model.ratingBusy : false
                onClicked: rating.expanded = true
            }
        }
        // Five stars that preview the rating under the pointer, then the
        // close button (a spinner while the rating is written).
        Row {
            objectName: "albumRatingStars"
            anchors.centerIn: parent
            visible: rating.expanded
            spacing: 0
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
                    Text {
                        anchors.centerIn: parent
                        text: star.filled ? "\u2605" : "\u2606"
                        font.pixelSize: 20
                        color: star.filled ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                        opacity: star.filled ? 1 : 0.4
                        scale: star.filled ? 1 : 0.92
                        Behavior on scale { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        enabled: row.model ? !row.model.ratingBusy : false
                        onEntered: rating.hoverStar = star.number
                        onExited: if (rating.hoverStar === star.number) rating.hoverStar = 0
                        onClicked: {
                            row.model.rate(star.number === (row.model ? row.model.rating : 0) ? 0 : star.number)
                            rating.collapse()
                        }
                    }
                }
            }
            Item { width: 2; height: 40 }
            Item {
                width: 28
                height: 40
                BusyIndicator {
                    objectName: "albumRatingBusy"
                    anchors.centerIn: parent
                    width: 14
                    height: 14
                    visible: row.model ? row.model.ratingBusy : false
                    running: visible
                }
                ToolButton {
                    objectName: "albumRatingClose"
                    anchors.centerIn: parent
                    visible: row.model ? !row.model.ratingBusy : true
                    text: "\u2715"
                    font.pixelSize: 14
                    opacity: 0.6
                    onClicked: rating.collapse()
                }
            }
        }
        ToolTip.text: "Rating"
    }
    ToolButton {
        id: filterButton
        objectName: "album-filter-button"
        readonly property int filterCount: row.model ? row.model.filterCount : 0
        text: "\u25BD"
        Accessible.name: "Filters"
        checked: filterCount > 0
        ToolTip.text: "Filters"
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
        Menu {
            id: filterMenu
            y: filterButton.height
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            // Check boxes, not menu items: toggling one leaves the menu open.
            CheckDelegate {
                objectName: "album-filter-liked"
                width: parent ? parent.width : implicitWidth
                text: "Liked"
                checked: row.model ? row.model.showLikedOnly : false
                onToggled: row.model.showLikedOnly = checked
            }
            CheckDelegate {
                objectName: "album-filter-downloaded"
                width: parent ? parent.width : implicitWidth
                text: "Downloaded"
                checked: row.model ? row.model.downloadedOnly : false
                onToggled: row.model.downloadedOnly = checked
            }
        }
    }
    // Off the desktop form: the album's overflow sheet.
    ToolButton {
        objectName: "albumMore"
        visible: row.model ? row.model.showsMoreButton : false
        text: "⋮"
        Accessible.name: "Show menu"
        ToolTip.text: "Show menu"
        onClicked: row.moreRequested()
    }
}
