import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The row under the ListenBrainz token field once a token was validated;
// nothing at all (no space either) before that.
RowLayout {
    id: row
    objectName: "listenBrainzConnectionStatus"
    property bool connected: false
    property string subtitle: ""
    property bool updateAllowed: true
    signal updateRequested()
    visible: connected
    spacing: 12

    ShellIcon {
        objectName: "listenBrainzConnectionIcon"
        name: "check_circle_outline"
        size: 20
        color: Theme.colors.primary
    }
    ColumnLayout {
        Layout.fillWidth: true
        spacing: 2
        Label { text: "ListenBrainz Connected"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
        Label {
            objectName: "listenBrainzConnectionSubtitle"
            text: row.subtitle
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
    }
    TarloButton {
        objectName: "integrations-listenbrainz-update"
        kind: "text"
        text: "Update"
        enabled: row.updateAllowed
        onClicked: row.updateRequested()
    }
}
