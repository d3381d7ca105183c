import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A list row that takes the desktop form on desktop layouts and the
// toolkit's list row elsewhere; `key` names whichever is built.
Loader {
    id: row
    property bool desktop: ShellScope.adaptiveContext.isDesktop
    property string key: ""
    property Component leading: null
    property string title: ""
    property string subtitle: ""
    property Component trailing: null
    signal tapped()

    sourceComponent: desktop ? desktopRow : toolkitRow

    Component {
        id: desktopRow
        DesktopListRow {
            objectName: row.key
            width: row.width
            leading: row.leading
            title: row.title
            subtitle: row.subtitle
            trailing: row.trailing
            tappable: true
            onTapped: row.tapped()
        }
    }
    Component {
        id: toolkitRow
        TarloItemDelegate {
            objectName: row.key
            width: row.width
            onClicked: row.tapped()
            contentItem: Row {
                spacing: 16
                Loader { sourceComponent: row.leading; anchors.verticalCenter: parent.verticalCenter }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        objectName: row.key.length > 0 ? row.key + "Title" : ""
                        text: row.title
                        textFormat: Text.PlainText
                        font: Theme.text.bodyLarge
                        color: Theme.colors.onSurface
                    }
                    Text {
                        objectName: row.key.length > 0 ? row.key + "Subtitle" : ""
                        visible: row.subtitle.length > 0
                        text: row.subtitle
                        textFormat: Text.PlainText
                        font: Theme.text.bodyMedium
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                Loader { sourceComponent: row.trailing; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}
