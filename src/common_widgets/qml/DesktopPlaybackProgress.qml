import QtQuick
import Tarlo 1.0

// The progress row of the desktop players: the elapsed and total labels
// (tabular figures) around the progress control in one row when the width
// holds both labels, 16 px of gaps and 120 px for the control; otherwise
// the control above the labels, side by side when they fit, else one above
// the other. The live marker replaces the total label.
Item {
    id: progress
    property string elapsedText: "--:--"
    property string totalText: "--:--"
    property bool live: false
    property string liveLabel: "LIVE"
    // The slider or line, reparented into the chosen layout.
    property Item control: null
    property font labelFont
    property color labelColor: Theme.colors.onSurfaceVariant

    readonly property real labelsWidth: elapsedProbe.width + totalProbe.width
    readonly property bool inline: width >= labelsWidth + 16 + 120
    readonly property bool labelsSideBySide: width >= labelsWidth + 8
    implicitHeight: inline ? Math.max(elapsedProbe.height, control ? control.implicitHeight : 0)
                           : (control ? control.implicitHeight : 0) + elapsedProbe.height * (labelsSideBySide ? 1 : 2)

    TabularText { id: elapsedProbe; visible: false; text: progress.elapsedText; font: progress.labelFont }
    TabularText { id: totalProbe; visible: false; text: progress.live ? progress.liveLabel : progress.totalText; font: progress.labelFont }

    onControlChanged: place()
    onInlineChanged: place()
    Component.onCompleted: place()
    function place() {
        if (control === null)
            return
        control.parent = inline ? inlineSlot : stackedSlot
        control.anchors.verticalCenter = undefined
        control.width = Qt.binding(function() { return control.parent ? control.parent.width : 0 })
        control.y = Qt.binding(function() { return control.parent ? (control.parent.height - control.height) / 2 : 0 })
    }

    Item {
        objectName: "desktopProgressInline"
        visible: progress.inline
        anchors.fill: parent
        TabularText {
            objectName: progress.inline ? "desktopPlayerElapsed" : ""
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: progress.elapsedText
            font: progress.labelFont
            color: progress.labelColor
        }
        Item {
            id: inlineSlot
            anchors.fill: parent
            anchors.leftMargin: elapsedProbe.width + 8
            anchors.rightMargin: totalProbe.width + 8
        }
        TabularText {
            objectName: progress.inline ? "desktopPlayerTotal" : ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: progress.live ? progress.liveLabel : progress.totalText
            font: progress.labelFont
            color: progress.live ? Theme.colors.primary : progress.labelColor
        }
    }

    Column {
        objectName: "desktopProgressStacked"
        visible: !progress.inline
        anchors.left: parent.left
        anchors.right: parent.right
        Item {
            id: stackedSlot
            width: parent.width
            height: progress.control ? progress.control.implicitHeight : 0
        }
        Flow {
            width: parent.width
            spacing: 8
            TabularText {
                objectName: progress.inline ? "" : "desktopPlayerElapsed"
                width: progress.labelsSideBySide ? implicitWidth : parent.width
                text: progress.elapsedText
                font: progress.labelFont
                color: progress.labelColor
            }
            TabularText {
                objectName: progress.inline ? "" : "desktopPlayerTotal"
                text: progress.live ? progress.liveLabel : progress.totalText
                font: progress.labelFont
                color: progress.live ? Theme.colors.primary : progress.labelColor
            }
        }
    }
}
