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
    // Secondary taps are reported (a context menu at the pointer).
    property bool secondaryTappable: false
    // Either tap makes the row respond: hover, press highlight.
    readonly property bool responsive: tappable || secondaryTappable
    // A destructive entry's title takes the error colour.
    property bool destructive: false
    // The title's lines before it is cut with an ellipsis.
    property int titleLineLimit: 2
    // A dense row at visual density -2, -2: 8 px shorter, its parts 4 px closer.
    property bool dense: false
    signal tapped()
    signal secondaryTapped(point position)

    implicitHeight: content.implicitHeight + (dense ? 12 : 20)
    implicitWidth: content.implicitWidth + 24

    Rectangle {
        objectName: "desktopListRowHover"
        anchors.fill: parent
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: Theme.colors.onSurface
        opacity: (row.responsive && (hover.hovered || tap.pressed || secondaryTap.pressed))
                 ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
    }
    // Handlers, not a mouse area: a mouse area always sets a cursor, and a
    // row without a tap keeps the cursor of what lies below.
    HoverHandler {
        id: hover
        enabled: row.responsive
    }
    TapHandler {
        id: tap
        objectName: "desktopListRowTap"
        enabled: row.tappable
        acceptedButtons: Qt.LeftButton
        onTapped: row.tapped()
    }
    TapHandler {
        id: secondaryTap
        enabled: row.secondaryTappable
        acceptedButtons: Qt.RightButton
        onTapped: function(eventPoint) { row.secondaryTapped(eventPoint.position) }
    }
    // The click cursor only with a tap.
    Loader {
        anchors.fill: parent
        active: row.tappable
        sourceComponent: MouseArea {
            objectName: "desktopListRowCursor"
            acceptedButtons: Qt.NoButton
            cursorShape: Qt.PointingHandCursor
        }
    }
    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: row.dense ? 6 : 10
        anchors.bottomMargin: row.dense ? 6 : 10
        spacing: row.dense ? 8 : 12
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
                font: Theme.text.sized(Theme.text.bodyMedium, 15)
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
