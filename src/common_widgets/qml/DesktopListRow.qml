import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The compact list row of desktop settings and search screens.
Item {
    id: row
    property Component leading: null
    property string title: ""
    property string subtitle: ""
    property Component metadata: null
    property Component trailing: null
    property bool tappable: false
    // A destructive entry's title takes the error colour.
    property bool destructive: false
    // The title's lines before it is cut with an ellipsis.
    property int titleLineLimit: 2
    signal tapped()
    signal secondaryTapped(point position)

    implicitHeight: content.implicitHeight + 20
    implicitWidth: content.implicitWidth + 24

    Rectangle {
        anchors.fill: parent
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: Theme.colors.onSurface
        opacity: (row.tappable && (area.pressed || area.containsMouse))
                 ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
    }
    MouseArea {
        id: area
        objectName: "desktopListRowArea"
        anchors.fill: parent
        hoverEnabled: row.tappable
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        cursorShape: row.tappable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onReleased: function(mouse) {
            if (mouse.button === Qt.RightButton)
                row.secondaryTapped(Qt.point(mouse.x, mouse.y))
        }
        onClicked: function(mouse) {
            if (mouse.button === Qt.LeftButton && row.tappable)
                row.tapped()
        }
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12
        Loader { sourceComponent: row.leading; visible: row.leading !== null }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "desktopListRowTitle"
                Layout.fillWidth: true
                text: row.title
                textFormat: Text.PlainText
                maximumLineCount: row.titleLineLimit
                wrapMode: row.titleLineLimit > 1 ? Text.Wrap : Text.NoWrap
                elide: Text.ElideRight
                color: row.destructive ? Theme.colors.error : Theme.colors.onSurface
                font.pixelSize: 15
            }
            Loader {
                sourceComponent: row.metadata
                visible: row.metadata !== null
            }
            Text {
                objectName: "desktopListRowSubtitle"
                Layout.fillWidth: true
                visible: row.metadata === null && row.subtitle.length > 0
                text: row.subtitle
                textFormat: Text.PlainText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                color: Theme.colors.onSurfaceVariant
                font: Theme.text.bodySmall
            }
        }
        Loader { sourceComponent: row.trailing; visible: row.trailing !== null }
    }
}
