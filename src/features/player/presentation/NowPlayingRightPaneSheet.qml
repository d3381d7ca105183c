import QtQuick
import Tarlo 1.0

// The split layout's panels inside the right pane: a dimmed barrier and a
// sheet rising from the bottom (settings at 0.52 of the pane, the queue at
// 0.7); a tap on the barrier or a fast downward flick closes it.
Item {
    id: pane
    property NowPlayingBodyModel model: null
    property AppShellState shellState: null
    // The settings sheet's surface: over the artwork it takes the translucent fill.
    property color settingsColor: Theme.colors.surfaceContainerHigh
    readonly property string panel: model !== null ? model.widePanel : "none"
    visible: panel !== "none"
    onPanelChanged: if (panel !== "none") riseIn.restart()
    clip: true

    Rectangle {
        objectName: "rightPaneBarrier"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.26)
        TapHandler { onTapped: pane.model.rightPaneDismiss() }
    }
    Rectangle {
        id: sheet
        objectName: pane.panel === "none" ? "" : "right-pane-panel-" + pane.panel
        readonly property real factor: Math.max(0.42, Math.min(0.84, pane.panel === "queue" ? 0.7 : 0.52))
        width: parent.width
        height: parent.height * factor
        // A new sheet rises from 0.08 of its height below its place.
        property real rise: 1
        y: parent.height - height + (1 - rise) * 0.08 * height
        NumberAnimation on rise { // qmllint disable property
            id: riseIn
            running: false
            from: 0
            to: 1
            duration: pane.model !== null ? pane.model.panelSwitchMs : 0
            easing.type: Easing.OutCubic
        }
        radius: 28
        color: pane.panel === "queue" ? Theme.colors.surfaceContainerHigh : pane.settingsColor
        clip: true
        MouseArea { anchors.fill: parent }
        DragHandler {
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && centroid.velocity.y > 280) pane.model.rightPaneDismiss()
        }
        Column {
            id: header
            visible: pane.panel === "settings"
            width: parent.width
            topPadding: 8
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 34; height: 4; radius: 2
                color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.4)
            }
            Item {
                width: parent.width
                height: 44
                Text {
                    anchors.left: parent.left
                    anchors.leftMargin: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Settings"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    color: Theme.colors.onSurface
                }
                PlayerIconButton {
                    key: "rightPaneSheetClose"
                    anchors.right: parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    icon: "close"
                    message: "Close"
                    onPressed: pane.model.rightPaneDismiss()
                }
            }
            Rectangle { width: parent.width; height: 1; color: Theme.colors.outlineVariant }
        }
        Loader {
            anchors.fill: parent
            anchors.topMargin: pane.panel === "settings" ? header.height : 0
            sourceComponent: pane.panel === "queue" ? queue : pane.panel === "settings" ? settings : null
        }
        Component {
            id: queue
            NowPlayingQueuePanel {
                shellState: pane.shellState
                bodyModel: pane.model
                embedded: true
                showHandle: true
                closeAction: function() { pane.model.rightPaneDismiss() }
            }
        }
        Component {
            id: settings
            NowPlayingSettingsList { panel: true; bodyModel: pane.model; shellState: pane.shellState }
        }
    }
}
