import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// Six skeleton track rows under a loading header; decoration only.
Column {
    id: outline
    objectName: "detail-track-outline"
    Accessible.ignored: true
    Repeater {
        model: 6
        Item {
            required property int index
            objectName: "detail-track-outline-row"
            width: outline.width
            // 8 above and below the title and subtitle lines.
            height: 8 + 14 + 4 + 10 + 8
            RowLayout {
                anchors.fill: parent
                anchors.topMargin: 8
                anchors.bottomMargin: 8
                spacing: 16
                DetailOutlineBlock { blockHeight: 12; blockWidth: 16; Layout.alignment: Qt.AlignVCenter }
                Column {
                    id: lines
                    Layout.fillWidth: true
                    spacing: 4
                    DetailOutlineBlock { blockHeight: 14; blockWidth: lines.width * (index % 2 === 0 ? 0.7 : 0.55) }
                    DetailOutlineBlock { blockHeight: 10; blockWidth: lines.width * 0.35 }
                }
                DetailOutlineBlock { blockHeight: 12; blockWidth: 32; Layout.alignment: Qt.AlignVCenter }
            }
        }
    }
}
