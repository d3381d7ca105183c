import QtQuick
import Tarlo 1.0

// The small artwork of the compact players: the radio tile for radio art,
// else the song's cover, else the remote artwork tile. No image address
// reaches QML: covers come through the cover-art view once it is there,
// until then the tiles stand in.
Item {
    id: art
    property string coverArtId: ""
    property bool radioArt: false
    property string stationName: ""
    property real size: 48
    property real radius: size >= 96 ? 12 : size >= 40 ? 8 : 4
    width: size
    height: size

    MiniRadioArt {
        visible: art.radioArt
        anchors.fill: parent
        stationName: art.stationName
        radius: art.radius
    }
    MiniRemoteArt {
        visible: !art.radioArt
        anchors.fill: parent
        radius: art.radius
    }
}
