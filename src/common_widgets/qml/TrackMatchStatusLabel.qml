import QtQuick
import Tarlo 1.0

// Where the matching of an outside track to the library stands:
// "Matching", "Not on Server" or "Unclear Match", with an icon for the two
// that ended. Read as its description; the tooltip says the same unless
// the text already does.
Item {
    id: label
    objectName: "weekly-track-status"
    // A TrackMatch.TrackMatchLabelKind.
    property int kind: TrackMatch.TrackMatchLabelKind.matching
    readonly property trackMatchLabel info: SongViews.matchLabel(kind)
    readonly property color tone: Theme.colors.onSurfaceVariant

    implicitWidth: tip.implicitWidth
    implicitHeight: tip.implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: info.description

    TarloTooltip {
        id: tip
        objectName: "weeklyTrackStatusTooltip"
        width: Math.min(implicitWidth, label.width > 0 ? label.width : implicitWidth)
        message: label.info.tooltip
        excludeFromSemantics: true
        Row {
            spacing: 3
            Accessible.ignored: true
            ShellIcon {
                objectName: "weeklyTrackStatusIcon"
                visible: label.info.icon !== ""
                anchors.verticalCenter: parent.verticalCenter
                name: label.info.icon === "cloudOff" ? "cloud_off" : "help_outline"
                size: 13
                color: label.tone
            }
            Text {
                objectName: "weeklyTrackStatusText"
                anchors.verticalCenter: parent.verticalCenter
                text: label.info.text
                textFormat: Text.PlainText
                font: Theme.text.labelSmall
                color: label.tone
                maximumLineCount: 1
                elide: Text.ElideRight
                Accessible.ignored: true
            }
        }
    }
}
