import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The refresh control of a detail page: a spinner while its run goes.
TarloIconButton {
    id: button
    objectName: "detail-page-refresh"
    property bool isRunning: false
    property string idleKey: "detail-refresh-idle"
    property string runningKey: "detail-refresh-running"
    property real spinnerStroke: 2
    enabled: !isRunning
    implicitWidth: 40
    implicitHeight: 40
    ToolTip.text: "Refresh"
    ToolTip.visible: hovered
    Accessible.name: "Refresh"
    contentItem: Item {
        ShellIcon {
            objectName: button.idleKey
            anchors.centerIn: parent
            name: "refresh"
            size: 20
            color: Theme.colors.onSurface
            opacity: button.isRunning ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 180 } }
        }
        TarloBusyIndicator {
            objectName: button.runningKey
            anchors.centerIn: parent
            width: 20
            height: 20
            strokeWidth: button.spinnerStroke
            running: button.isRunning
            opacity: button.isRunning ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 180 } }
        }
    }
}
