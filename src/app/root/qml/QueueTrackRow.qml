import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One row of the queue panel in its desktop form: title and artist, a
// "Remove" button and a drag handle that starts a drag the moment it is
// pressed. The model decides; while locked nothing reacts.
Item {
    id: row
    objectName: "queueRow-" + index
    required property int index
    required property string songId
    required property string title
    required property string artist
    required property string rowState
    required property string indicator
    property QueueListModel queueModel: null
    property bool locked: false
    property real dragOffset: 0
    property bool removing: false
    readonly property bool active: indicator !== "inactive"
    // A row drag runs: the panel's own drag stands aside meanwhile.
    readonly property bool dragActive: handle.pressed
    readonly property bool stored: rowState === "stored"
    height: removing ? 0 : 64
    visible: !removing
    z: handle.pressed ? 2 : 0
    transform: Translate { y: row.dragOffset }

    Connections {
        target: row.queueModel
        function onRowRemovalFinished(at, id, removed) {
            if (at === row.index && id === row.songId && !removed) {
                row.removing = false
            }
        }
    }

    function removeRow() {
        if (row.locked || row.removing || row.queueModel === null) {
            return
        }
        row.removing = true
        row.queueModel.removeRow(row.index, row.songId)
    }

    Rectangle {
        anchors.fill: parent
        color: row.active ? Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.08)
                          : "transparent"
    }

    MouseArea {
        objectName: "queueRowTap-" + row.index
        anchors.fill: parent
        enabled: !row.locked && row.stored
        onClicked: row.queueModel.tapRow(row.index)
    }

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "queueRowTitle-" + row.index
            width: parent.width
            text: row.rowState === "loading" ? "Loading…"
                : row.rowState === "error" ? "Error loading track"
                : row.rowState === "missing" ? "Unknown track"
                : row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: row.active ? Theme.colors.accent : Theme.colors.onSurface
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.weight: row.active ? Font.Bold : Font.Normal
        }
        Text {
            width: parent.width
            text: row.rowState === "error"
                  ? "This track couldn't be loaded. You can remove it from the queue or try again later."
                  : row.rowState === "missing" ? "This track is no longer available in your library."
                  : row.artist
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.colors.onSurfaceVariant
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 12
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Button {
            objectName: "queueRowRemove-" + row.index
            visible: row.rowState !== "missing"
            width: 36
            height: 36
            flat: true
            enabled: !row.locked
            Accessible.name: "Remove"
            contentItem: ShellIcon { name: "close"; size: 16; color: Theme.colors.onSurfaceVariant }
            onClicked: row.removeRow()
        }
        Item {
            width: 28
            height: 36
            visible: row.stored
            opacity: row.locked ? 0.38 : 1
            ShellIcon {
                anchors.centerIn: parent
                name: "queue"
                size: 18
                color: Theme.colors.onSurfaceVariant
            }
            MouseArea {
                id: handle
                objectName: "queueRowDragHandle-" + row.index
                anchors.fill: parent
                enabled: !row.locked
                preventStealing: true
                property real startY: 0
                onPressed: (mouse) => { startY = mapToItem(null, mouse.x, mouse.y).y }
                onPositionChanged: (mouse) => {
                    row.dragOffset = mapToItem(null, mouse.x, mouse.y).y - startY
                }
                onReleased: {
                    const count = row.queueModel !== null ? row.queueModel.count : 0
                    const target = Math.max(0, Math.min(count - 1, row.index + Math.round(row.dragOffset / row.height)))
                    row.dragOffset = 0
                    if (target !== row.index && !row.locked) {
                        row.queueModel.dropRow(row.index, target)
                    }
                }
                onCanceled: row.dragOffset = 0
            }
        }
    }
}
