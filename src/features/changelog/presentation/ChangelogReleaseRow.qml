import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// One release in a list: its cover (for a feature release), its title and
// facts, and a chevron; selected rows are tinted. A tap anywhere runs it.
Rectangle {
    id: row
    property changelogReleaseCard card
    property bool selected: false
    property bool chevron: false
    // Replaces the title (and drops the product name from the facts).
    property string label: ""
    property string key: "changelogReleaseRow-" + card.version
    readonly property bool feature: card.featureRelease
    signal tapped()

    objectName: key
    implicitHeight: 64
    radius: Theme.data ? Theme.data.mdRadius : 12
    color: selected ? Qt.rgba(Theme.colors.primary.r, Theme.colors.primary.g, Theme.colors.primary.b, 0.08)
                    : "transparent"
    Behavior on color { ColorAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Accessible.name: titleText.text

    // The ink of a press.
    Rectangle {
        anchors.fill: parent
        radius: parent.radius
        color: Theme.colors.onSurface
        opacity: tap.pressed ? 0.12 : hover.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        Behavior on opacity { NumberAnimation { duration: 120 } }
    }
    HoverHandler { id: hover }
    TapHandler {
        id: tap
        onTapped: row.tapped()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 16
        Item {
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            // Only a feature release has one: most rows are patch releases.
            Loader {
                active: row.feature
                sourceComponent: ChangelogReleaseCover {
                    card: row.card
                    size: 48
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                id: titleText
                objectName: row.key + "Title"
                Layout.fillWidth: true
                text: row.label.length > 0 ? row.label : row.card.listTitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: row.feature ? Font.DemiBold : Font.Normal
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: row.selected ? Theme.colors.primary : Theme.colors.onSurface
            }
            Text {
                objectName: row.key + "Meta"
                Layout.fillWidth: true
                text: row.label.length > 0 ? row.card.metaLine : row.card.listMetaLine
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: Theme.colors.onSurfaceVariant
            }
        }
        ShellIcon {
            visible: row.chevron
            name: "chevron_right_rounded"
            size: 24
            color: Theme.colors.onSurfaceVariant
        }
    }
}
