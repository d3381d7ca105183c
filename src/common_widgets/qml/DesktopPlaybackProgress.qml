import QtQuick
import Tarlo 1.0

// The progress row of the desktop players: on one line the elapsed time,
// the bar and the total time when the width holds both times, two gaps of
// 8 and 120 for the bar; otherwise the bar over the times, on one line when
// they fit side by side, else each on its own line. A live stream shows
// only "LIVE". Times are single lines in the time-label style.
Item {
    id: progress
    property string elapsedText: "--:--"
    property string totalText: "--:--"
    property bool live: false
    property string liveLabel: "LIVE"
    // The bar, placed in a box 28 high of the chosen layout.
    property Item control: null
    property font labelFont
    property color labelColor: Theme.colors.onSurfaceVariant
    readonly property real barBoxHeight: 28

    // A SongViewLayouts.DesktopProgressLayout.
    readonly property int layout: SongViews.progressLayout(live, width, elapsedProbe.width, totalProbe.width)
    readonly property bool liveForm: layout === SongViewLayouts.DesktopProgressLayout.live
    readonly property bool inlineForm: layout === SongViewLayouts.DesktopProgressLayout.inlineRow
    readonly property bool stackedOneLineForm: layout === SongViewLayouts.DesktopProgressLayout.stackedOneLine
    readonly property real lineHeight: elapsedProbe.height

    implicitHeight: liveForm ? lineHeight
                  : inlineForm ? Math.max(lineHeight, barBoxHeight)
                  : barBoxHeight + lineHeight * (stackedOneLineForm ? 1 : 2)

    TabularText { id: elapsedProbe; visible: false; text: progress.elapsedText; font: progress.labelFont }
    TabularText { id: totalProbe; visible: false; text: progress.totalText; font: progress.labelFont }

    onControlChanged: place()
    onLayoutChanged: place()
    Component.onCompleted: place()
    function place() {
        if (control === null)
            return
        // The layout itself: the forms' bindings may not have caught up
        // when its change calls this.
        const liveOnly = layout === SongViewLayouts.DesktopProgressLayout.live
        control.visible = !liveOnly
        control.parent = layout === SongViewLayouts.DesktopProgressLayout.inlineRow ? inlineSlot
                       : liveOnly ? parkedSlot : stackedSlot
        control.anchors.verticalCenter = undefined
        control.width = Qt.binding(function() { return control.parent ? control.parent.width : 0 })
        control.y = Qt.binding(function() { return control.parent ? (control.parent.height - control.height) / 2 : 0 })
    }

    Item { id: parkedSlot; visible: false }

    TabularText {
        objectName: "desktopProgressLive"
        visible: progress.liveForm
        anchors.centerIn: parent
        text: progress.liveLabel
        font: progress.labelFont
        color: progress.labelColor
    }

    Item {
        objectName: "desktopProgressInline"
        visible: progress.inlineForm
        anchors.fill: parent
        TabularText {
            objectName: progress.inlineForm ? "desktopPlayerElapsed" : ""
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: progress.elapsedText
            font: progress.labelFont
            color: progress.labelColor
        }
        Item {
            id: inlineSlot
            anchors.verticalCenter: parent.verticalCenter
            height: progress.barBoxHeight
            x: elapsedProbe.width + 8
            width: parent.width - elapsedProbe.width - totalProbe.width - 16
        }
        TabularText {
            objectName: progress.inlineForm ? "desktopPlayerTotal" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: progress.totalText
            font: progress.labelFont
            color: progress.labelColor
        }
    }

    Column {
        objectName: "desktopProgressStacked"
        visible: !progress.liveForm && !progress.inlineForm
        anchors.left: parent.left
        anchors.right: parent.right
        readonly property bool stacked: visible
        Item {
            id: stackedSlot
            width: parent.width
            height: progress.barBoxHeight
        }
        Item {
            width: parent.width
            height: progress.lineHeight * (progress.stackedOneLineForm ? 1 : 2)
            TabularText {
                objectName: parent.parent.stacked ? "desktopPlayerElapsed" : "" // qmllint disable type
                anchors.left: parent.left
                y: 0
                text: progress.elapsedText
                font: progress.labelFont
                color: progress.labelColor
            }
            TabularText {
                objectName: parent.parent.stacked ? "desktopPlayerTotal" : "" // qmllint disable type
                anchors.right: parent.right
                y: progress.stackedOneLineForm ? 0 : progress.lineHeight
                text: progress.totalText
                font: progress.labelFont
                color: progress.labelColor
            }
        }
    }
}
