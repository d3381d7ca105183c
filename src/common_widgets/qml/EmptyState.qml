import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// What a list shows when it has nothing to show: an icon disc, the title,
// an optional message and an optional action button, centred.
Flickable {
    id: view
    property string title: ""
    property string message: ""
    property string icon: ""
    // The action button, if any; placed under the message.
    property Component action: null

    // Its natural size where a place gives it none (a list's footer, a
    // centred slot); a page fills it and the column centres itself.
    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 48
    contentWidth: width
    contentHeight: Math.max(height, column.implicitHeight + 48)
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    ColumnLayout {
        id: column
        x: 24
        width: view.width - 48
        y: Math.max(24, (view.contentHeight - implicitHeight) / 2)
        spacing: 12
        NoticeIconDisc {
            objectName: view.objectName.length > 0 ? view.objectName + "Icon" : ""
            Layout.alignment: Qt.AlignHCenter
            diameter: 64
            iconSize: 28
            icon: view.icon
        }
        Text {
            objectName: view.objectName.length > 0 ? view.objectName + "Title" : ""
            Layout.fillWidth: true
            text: view.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.text.sized(Theme.text.weighted(Theme.text.titleMedium, Font.DemiBold), 18)
            color: Theme.colors.onSurface
        }
        Text {
            objectName: view.objectName.length > 0 ? view.objectName + "Message" : ""
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(320, column.width)
            visible: view.message.length > 0
            text: view.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.text.bodyMedium
            color: Theme.colors.onSurfaceVariant
        }
        Loader {
            Layout.alignment: Qt.AlignHCenter
            active: view.action !== null
            visible: active
            sourceComponent: view.action
        }
    }
}
