import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The queue's list, shared by the sliding queue panel, the queue page and
// the now-playing screen: one row per queued song (keyed by its row key),
// rows dragged, swiped away and tapped, the artist songs skipped as
// unplayable below, and the current row centred when the list opens. The
// empty state stands in for it when there is neither.
Item {
    id: queueList
    objectName: "queueList"
    property QueueListModel queueModel: null
    // The sliding panel's trailing controls; the page's plain drag handles.
    property bool overlayStyle: true
    // The host drives its own drag: no scrolling, no swipes.
    property bool scrollLocked: false
    readonly property alias list: list
    readonly property alias centering: centering
    readonly property bool locked: queueModel !== null && queueModel.locked
    readonly property bool empty: queueModel === null || queueModel.empty
    signal reorderActiveChanged(bool active)
    signal swipingChanged(bool swiping)

    QueueRowCentering {
        id: centering
        currentIndex: queueList.queueModel !== null && !queueList.empty ? queueList.queueModel.centeringIndex : -1
    }
    FrameAnimation {
        objectName: "queueCentering"
        running: centering.active && list.count > 0
        onTriggered: {
            if (centering.pass(elapsedTime * 1000))
                list.positionViewAtIndex(centering.currentIndex, ListView.Center)
        }
    }

    ListView {
        id: list
        objectName: "queueListView"
        anchors.fill: parent
        visible: !queueList.empty
        clip: true
        interactive: !queueList.scrollLocked
        boundsBehavior: Flickable.StopAtBounds
        model: queueList.queueModel
        delegate: QueueTrackRow {
            width: list.width
            queueModel: queueList.queueModel
            locked: queueList.locked
            overlayStyle: queueList.overlayStyle
            swipeDisabled: queueList.scrollLocked
            onDragActiveChanged: queueList.reorderActiveChanged(dragActive)
            onReorderingChanged: Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, reordering ? HapticKinds.Haptic.dragStart : HapticKinds.Haptic.dragEnd)
            onSwipingChanged: (swiping) => queueList.swipingChanged(swiping)
        }
        footer: Column {
            width: list.width
            Repeater {
                model: queueList.queueModel !== null ? queueList.queueModel.unavailable : null
                delegate: Item {
                    id: tile
                    required property int index
                    required property string tileKey
                    required property string title
                    objectName: tileKey
                    width: list.width
                    height: 56
                    readonly property color muted: Theme.colors.outline
                    ShellIcon {
                        id: offIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 24
                        anchors.verticalCenter: parent.verticalCenter
                        name: "music_off"
                        size: 20
                        color: tile.muted
                    }
                    Column {
                        anchors.left: offIcon.right
                        anchors.leftMargin: 24
                        anchors.right: removeTip.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            width: parent.width
                            text: tile.title
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: tile.muted
                            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                        }
                        Text {
                            width: parent.width
                            text: "Unavailable · skipped automatically"
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: tile.muted
                            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                            font.pixelSize: 12
                        }
                    }
                    TarloTooltip {
                        id: removeTip
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        message: "Remove"
                        TarloButton {
                            kind: "text"
                            objectName: tile.tileKey + "-remove"
                            width: 36
                            height: 36
                            flat: true
                            Accessible.name: "Remove"
                            contentItem: ShellIcon { name: "close"; size: 14; color: Theme.colors.onSurfaceVariant }
                            onClicked: queueList.queueModel.unavailable.removeAt(tile.index)
                        }
                    }
                }
            }
            // Room below the last row.
            Item { width: 1; height: 80 }
        }
    }

    // Any touch of the list (a press or a wheel) ends the centering; the
    // event itself goes on to the list.
    MouseArea {
        anchors.fill: list
        visible: list.visible
        acceptedButtons: Qt.AllButtons
        propagateComposedEvents: true
        onPressed: (mouse) => {
            centering.touch()
            mouse.accepted = false
        }
        onWheel: (wheel) => {
            centering.touch()
            wheel.accepted = false
        }
    }

    Column {
        objectName: "queueEmpty"
        visible: queueList.empty
        anchors.centerIn: parent
        spacing: 8
        ShellIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "queue_music"
            size: 40
            color: Theme.colors.onSurfaceVariant
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Queue Is Empty"
            textFormat: Text.PlainText
            color: Theme.colors.onSurface
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            font.pixelSize: 16
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Add tracks to start playing."
            textFormat: Text.PlainText
            color: Theme.colors.onSurfaceVariant
            font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        }
    }
}
