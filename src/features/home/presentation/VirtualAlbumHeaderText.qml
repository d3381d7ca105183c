import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The text block that presents a weekly playlist like an album: its title,
// the details line ("ListenBrainz • week • tracks • matches") and the
// actions under them. Roomy: three lines each, else two.
ColumnLayout {
    id: header
    property string title: ""
    property string details: ""
    property bool showTitle: true
    property bool roomy: false
    property bool centred: false
    property real titleSize: 36
    default property alias actions: below.data

    spacing: 0

    Text {
        objectName: "weeklyHeaderTitle"
        Layout.fillWidth: true
        visible: header.showTitle
        text: header.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: header.roomy ? 3 : 2
        elide: Text.ElideRight
        horizontalAlignment: header.centred ? Text.AlignHCenter : Text.AlignLeft
        font.pixelSize: header.titleSize * Theme.textScale
        font.weight: Font.ExtraBold
        color: Theme.colors.onSurface
    }
    Item { visible: header.showTitle; implicitHeight: 8 }
    Text {
        objectName: "weeklyHeaderDetails"
        Layout.fillWidth: true
        text: header.details
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: header.roomy ? 3 : 2
        elide: Text.ElideRight
        horizontalAlignment: header.centred ? Text.AlignHCenter : Text.AlignLeft
        font.pixelSize: 14 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }
    Item { visible: below.children.length > 0; implicitHeight: 20 }
    Item {
        id: below
        Layout.fillWidth: true
        implicitHeight: childrenRect.height
        visible: children.length > 0
    }
}
