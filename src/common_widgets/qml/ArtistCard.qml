import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// An artist as a grid tile or as a list row: the artist's cover, name and
// album count, a more button when the caller offers a menu, and the like star.
Item {
    id: card
    // "grid" or "list".
    property string form: "list"
    property string artistId: ""
    property string name: ""
    // Undefined for no count.
    property var albumCount: undefined
    property string coverArtId: ""
    property int coverArtRevision: 0
    property bool starred: false
    property bool isExternal: false
    // Without them there is no more button, respectively no long press.
    property bool hasMoreAction: false
    property bool longPressEnabled: false
    // The grid tile's corners; empty: the artist card shape setting.
    property string cardShape: ""
    signal tapped()
    signal longPressed()
    signal moreRequested(point globalCentre)
    signal secondaryTapped(point position)
    signal starToggled()

    readonly property bool compactDensity: Theme.density === 1
    readonly property real leadingSide: compactDensity ? 36 : 40

    implicitWidth: form === "grid" ? 150 : 320
    implicitHeight: form === "grid" ? 180 : Math.max(compactDensity ? 48 : 56, rowContent.implicitHeight + (compactDensity ? 4 : 8))

    Loader {
        anchors.fill: parent
        active: card.form === "grid"
        sourceComponent: ArtistGridTile {
            name: card.name
            coverArtId: card.coverArtId
            coverArtRevision: card.coverArtRevision
            isExternal: card.isExternal
            cardShape: card.cardShape
            longPressEnabled: card.longPressEnabled
            onTapped: card.tapped()
            onLongPressed: card.longPressed()
            onSecondaryTapped: position => card.secondaryTapped(position)
        }
    }

    Item {
        id: row
        objectName: "artistCardRow"
        anchors.fill: parent
        visible: card.form !== "grid"

        Rectangle {
            objectName: "artistCardInk"
            anchors.fill: parent
            radius: Theme.data.borderRadiusFor(12)
            color: Theme.colors.onSurface
            opacity: area.pressed ? 0.12 : area.containsMouse ? Theme.data.hoverOpacity : 0
        }
        MouseArea {
            id: area
            objectName: "artistCardTapTarget"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            pressAndHoldInterval: 500
            onClicked: mouse => { if (mouse.button === Qt.LeftButton) card.tapped() }
            onPressAndHold: mouse => {
                if (mouse.button !== Qt.LeftButton || !card.longPressEnabled)
                    return
                Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                card.longPressed()
            }
            // The row's own handling goes on after the report.
            onPressed: mouse => {
                if (mouse.button === Qt.RightButton)
                    card.secondaryTapped(mapToItem(null, mouse.x, mouse.y))
            }
        }

        Row {
            id: rowContent
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 16

            CoverArtImage {
                objectName: "artistCardCover"
                anchors.verticalCenter: parent.verticalCenter
                width: card.leadingSide
                height: card.leadingSide
                coverArtId: card.coverArtId
                size: 96
                fit: 0
                placeholderIcon: "person_outline"
                shapeRole: CoverArtImageController.ShapeRole.artist
                fadeInDuration: 150
                loadPriority: 1
                revision: card.coverArtRevision
                isRemoteSource: card.isExternal
                remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: rowContent.width - card.leadingSide - rowContent.spacing * 2 - trailing.width
                Text {
                    objectName: "artistCardName"
                    width: parent.width
                    text: card.name
                    textFormat: Text.PlainText
                    font: Theme.text.bodyLarge
                    color: Theme.colors.onSurface
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "artistCardAlbums"
                    width: parent.width
                    text: CardRules.albumCountText(card.albumCount)
                    textFormat: Text.PlainText
                    font: Theme.text.bodyMedium
                    color: Theme.colors.onSurfaceVariant
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Row {
                id: trailing
                anchors.verticalCenter: parent.verticalCenter
                spacing: 0
                TarloTooltip {
                    visible: card.hasMoreAction
                    message: "Show menu"
                    width: visible ? implicitWidth : 0
                    TarloIconButton {
                        id: more
                        objectName: "artistCardMore"
                        text: IconSet.glyph("more_horiz")
                        font.family: IconSet.family
                        font.pixelSize: 18
                        Accessible.name: "Show menu"
                        onClicked: card.moreRequested(mapToGlobal(width / 2, height / 2))
                    }
                }
                StarButton {
                    objectName: "artistCardStar"
                    label: "Like"
                    tooltip: "Like"
                    starred: card.starred
                    actionEnabled: true
                    onActivated: card.starToggled()
                }
            }
        }
    }
}
