import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The heading of a shelf or section: the title (a heading for assistive
// technology) with an optional source caption under it, the trailing
// views, then "See All" when the section has more to show.
RowLayout {
    id: header
    property string title: ""
    property string sourceCaption: ""
    property bool hasSeeAll: false
    property string seeAllLabel: ""
    property bool compact: false
    // 0: no limit.
    property int titleLineLimit: 0
    default property alias trailing: trailingRow.data
    signal seeAll()

    spacing: 8

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Text {
            objectName: header.objectName.length > 0 ? header.objectName + "Title" : ""
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: header.titleLineLimit > 0 ? header.titleLineLimit : 100000
            elide: header.titleLineLimit > 0 ? Text.ElideRight : Text.ElideNone
            // The smaller title style when compact, the larger otherwise.
            font: header.compact ? Theme.text.titleMedium : Theme.text.titleLarge
            color: Theme.colors.onSurface
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        TarloSourceCaption {
            objectName: header.objectName.length > 0 ? header.objectName + "Caption" : ""
            Layout.fillWidth: true
            visible: header.sourceCaption.length > 0
            text: header.sourceCaption
        }
    }
    Row {
        id: trailingRow
        spacing: 8
    }
    Button {
        objectName: header.objectName.length > 0 ? header.objectName + "SeeAll" : ""
        visible: header.hasSeeAll
        flat: true
        contentItem: Text {
            text: header.seeAllLabel.length > 0 ? header.seeAllLabel : "See All"
            textFormat: Text.PlainText
            color: Theme.colors.primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: header.seeAll()
    }
}
