import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The information rows of the About page: the licences, the changelog and
// the privacy page, each with a chevron, the saving of the recent logs and,
// on development builds, the playback trace.
ColumnLayout {
    id: rows
    signal openLicenses()
    signal openLocation(string location)
    signal saveRecentLogs()
    // Development builds: the playback trace rows.
    property bool devChannel: false
    signal copyPlaybackTrace()
    signal savePlaybackTrace()
    Layout.fillWidth: true
    spacing: 0

    component LinkRow: TarloItemDelegate {
        id: row
        property string title: ""
        property string subtitle: ""
        property bool chevron: true
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: row.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true }
                Label {
                    text: row.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
            ShellIcon { name: "chevron_right"; visible: row.chevron; size: 20; color: Theme.colors.onSurfaceVariant }
        }
    }

    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant }
    LinkRow {
        objectName: "aboutOpenSourceLicenses"
        title: "Open-Source Licenses"
        subtitle: "View third-party software licenses."
        onClicked: rows.openLicenses()
    }
    LinkRow {
        objectName: "aboutChangelog"
        title: "Changelog"
        subtitle: "See every version's changes and bug fixes."
        onClicked: rows.openLocation("/settings/about/changelog")
    }
    LinkRow {
        objectName: "about-save-recent-logs"
        title: "Save Recent Logs"
        subtitle: "Save recent warnings and errors as a text file for a bug report. Server addresses and credentials are removed."
        chevron: false
        onClicked: rows.saveRecentLogs()
    }
    LinkRow {
        objectName: "about-copy-playback-trace"
        visible: rows.devChannel
        title: "Copy Playback Trace"
        subtitle: "Copies recent playback events for a bug report. No passwords or server address."
        chevron: false
        onClicked: rows.copyPlaybackTrace()
    }
    LinkRow {
        objectName: "about-save-playback-trace"
        visible: rows.devChannel
        title: "Save Playback Trace"
        subtitle: "Save the full trace as a file when copying cuts it short"
        chevron: false
        onClicked: rows.savePlaybackTrace()
    }
    LinkRow {
        objectName: "aboutPrivacy"
        title: "Privacy"
        subtitle: "How Tarlo handles your data and which online services it uses."
        onClicked: rows.openLocation("/settings/about/privacy")
    }
}
