import QtQuick
import Tarlo 1.0

// How much of an album is downloaded: a check when all of it, "03/12"
// while part of it, the progress ("43%", "Queued") while it downloads.
Item {
    id: badge
    property string albumId: ""
    readonly property alias kind: badgeState.kind
    readonly property alias text: badgeState.text
    implicitWidth: loader.item ? loader.item.implicitWidth : 0 // qmllint disable type
    implicitHeight: loader.item ? loader.item.implicitHeight : 0 // qmllint disable type
    readonly property color scrim: Theme.colors.scrim !== undefined ? Theme.colors.scrim : "black"

    AlbumDownloadBadgeState { id: badgeState; albumId: badge.albumId }

    Loader {
        id: loader
        anchors.right: parent.right
        anchors.top: parent.top
        sourceComponent: badgeState.kind === 1 ? complete : badgeState.kind === 2 ? partial : badgeState.kind === 3 ? active : null
    }

    Component {
        id: complete
        Rectangle {
            objectName: "albumDownloadBadgeComplete"
            implicitWidth: 24; implicitHeight: 24
            radius: 12
            color: Qt.alpha(badge.scrim, 0.58)
            ShellIcon {
                anchors.centerIn: parent
                name: "check"
                size: 16
                color: "white"
            }
        }
    }
    Component {
        id: partial
        Rectangle {
            objectName: "albumDownloadBadgePartial"
            implicitWidth: label.implicitWidth + 12; implicitHeight: label.implicitHeight + 4
            // The theme's corner style.
            radius: Math.min(Theme.data.borderRadiusFor(8), height / 2)
            color: Qt.alpha(badge.scrim, 0.62)
            Text {
                id: label
                objectName: "albumDownloadBadgeText"
                anchors.centerIn: parent
                text: badgeState.text
                // The small label style at 700, spaced at 0.2.
                font: Theme.text.spaced(Theme.text.weighted(Theme.text.labelSmall, 700), 0.2)
                color: "white"
                textFormat: Text.PlainText
            }
        }
    }
    Component {
        id: active
        Rectangle {
            objectName: "albumDownloadBadgeActive"
            implicitWidth: row.implicitWidth + 12; implicitHeight: row.implicitHeight + 4
            radius: Theme.data.stadiumControls ? height / 2 : Theme.data.controlRadius
            color: Theme.colors.tertiaryContainer
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 4
                ShellIcon {
                    name: "download"
                    size: 12
                    color: Theme.colors.onTertiaryContainer
                }
                Text {
                    objectName: "albumDownloadBadgeText"
                    text: badgeState.text
                    font.pixelSize: Theme.text.labelSmall.pixelSize
                    font.weight: Font.DemiBold
                    color: Theme.colors.onTertiaryContainer
                    textFormat: Text.PlainText
                }
            }
        }
    }
}
