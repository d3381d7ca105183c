import QtQuick
import Tarlo 1.0

// The grid form of the artist card: square artwork above the name. Its
// corners follow the artist card shape setting unless `cardShape` is given.
Item {
    id: tile
    property string name: ""
    property string coverArtId: ""
    property int coverArtRevision: 0
    property bool isExternal: false
    // "square", "circle" or anything else (rounded); empty: the setting's.
    property string cardShape: ""
    // Without it the tile offers no long press.
    property bool longPressEnabled: false
    signal tapped()
    signal longPressed()
    signal secondaryTapped(point position)

    readonly property real cornerRadius: cardShape === "square" ? 0 : cardShape === "circle" ? 999 : 12
    readonly property real side: Math.max(0, Math.min(width, height - 6 - nameText.height))

    CoverArtImage {
        id: cover
        objectName: "artistTileCover"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 0
        width: tile.side
        height: tile.side
        coverArtId: tile.coverArtId
        size: 600
        fit: 0
        placeholderIcon: "person_outline"
        borderRadius: tile.cornerRadius
        shapeRole: tile.cardShape === "" ? CoverArtImageController.ShapeRole.artist : CoverArtImageController.ShapeRole.none
        // A rounded artist tile keeps 12 at any size.
        roundedRadius: 12
        fadeInDuration: 150
        revision: tile.coverArtRevision
        loadPriority: 1
        isRemoteSource: tile.isExternal
        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.automatic
    }
    Text {
        id: nameText
        objectName: "artistTileName"
        anchors.bottom: parent.bottom
        width: parent.width
        text: tile.name
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        font: Theme.text.bodySmall
        color: Theme.colors.onSurface
    }
    // The whole tile is one ink response, in the theme's medium corners.
    Rectangle {
        objectName: "artistTileInk"
        anchors.fill: parent
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: Theme.colors.onSurface
        opacity: area.pressed ? 0.12 : area.containsMouse ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
    }
    MouseArea {
        id: area
        objectName: "artistTileArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        pressAndHoldInterval: 500
        onClicked: mouse => { if (mouse.button === Qt.LeftButton) tile.tapped() }
        onPressAndHold: mouse => {
            if (mouse.button !== Qt.LeftButton || !tile.longPressEnabled)
                return
            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
            tile.longPressed()
        }
        onReleased: mouse => {
            if (mouse.button === Qt.RightButton)
                tile.secondaryTapped(mapToItem(null, mouse.x, mouse.y))
        }
    }
}
