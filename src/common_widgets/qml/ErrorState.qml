import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A failed load in place of its content: the title, a message, and a retry
// button when the screen can try again. Without a message, a screen that
// can retry says to check the connection.
Flickable {
    id: view
    property string title: ""
    property string message: ""
    // Set to offer the retry button; `retry` is emitted by it.
    property bool canRetry: false
    property string retryLabel: ""
    readonly property string shownMessage: message.length > 0 ? message
                                         : canRetry ? "Check your connection and try again." : ""
    signal retry()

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
        ShellIcon {
            objectName: view.objectName.length > 0 ? view.objectName + "Icon" : ""
            Layout.alignment: Qt.AlignHCenter
            name: "error_outline"
            size: 36
            color: Theme.colors.error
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
            Layout.fillWidth: true
            visible: view.shownMessage.length > 0
            text: view.shownMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font: Theme.text.bodyMedium
            color: Theme.colors.onSurfaceVariant
        }
        TarloButton {
            objectName: view.objectName.length > 0 ? view.objectName + "Retry" : ""
            Layout.alignment: Qt.AlignHCenter
            visible: view.canRetry
            tonal: true
            text: view.retryLabel.length > 0 ? view.retryLabel : "Retry"
            onClicked: view.retry()
        }
    }
}
