import QtQuick
import Tarlo 1.0

// The value of an information cell, with its badge (the transcoded mark)
// before it when it has one.
Row {
    id: valueRow
    property string value: ""
    property string badgeIcon: ""
    property string badgeLabel: ""
    property int maximumLines: 2
    property font font
    property color color: Theme.colors.onSurface
    property int horizontalAlignment: Text.AlignLeft
    property real availableWidth: 200
    spacing: 4

    NowPlayingInfoIcon {
        visible: valueRow.badgeIcon !== ""
        name: valueRow.badgeIcon
        Accessible.ignored: false
        Accessible.name: valueRow.badgeLabel
        Accessible.role: Accessible.StaticText
    }
    Text {
        objectName: "nowPlayingInfoValueText"
        width: Math.min(implicitWidth, valueRow.availableWidth - (valueRow.badgeIcon !== "" ? 18 : 0))
        text: valueRow.value
        textFormat: Text.PlainText
        elide: Text.ElideRight
        wrapMode: valueRow.maximumLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: valueRow.maximumLines
        horizontalAlignment: valueRow.horizontalAlignment
        font: valueRow.font
        color: valueRow.color
    }
}
