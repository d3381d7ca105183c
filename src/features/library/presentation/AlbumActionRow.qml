import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Play, shuffle, like, download, rating and the filters of the album page.
Flow {
    id: row
    property var model: null
    spacing: 8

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
        readonly property bool rated: row.model ? row.model.rating > 0 : false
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
        RatingWidget {
            objectName: "albumRatingStars"
            anchors.centerIn: parent
            visible: rating.expanded
            compact: true
            rating: row.model ? row.model.rating : 0
            enabled: row.model ? !row.model.ratingBusy : false
            onRated: function(value) {
                row.model.rate(value)
                rating.expanded = false
            }
        }
        ToolTip.text: "Rating"
    }
    ToolButton {
        id: filterButton
        objectName: "album-filter-button"
        text: row.model && row.model.filterCount > 0 ? "Filters (" + row.model.filterCount + ")" : "Filters"
        checked: row.model ? row.model.filterCount > 0 : false
        ToolTip.text: "Filters"
        onClicked: filterMenu.opened ? filterMenu.close() : filterMenu.open()
        Menu {
            id: filterMenu
            y: filterButton.height
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
            MenuItem {
                objectName: "album-filter-liked"
                text: "Liked"
                checkable: true
                checked: row.model ? row.model.showLikedOnly : false
                onTriggered: row.model.showLikedOnly = checked
            }
            MenuItem {
                objectName: "album-filter-downloaded"
                text: "Downloaded"
                checkable: true
                checked: row.model ? row.model.downloadedOnly : false
                onTriggered: row.model.downloadedOnly = checked
            }
        }
    }
}
