import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A linear progress bar: the done part in primary, the rest a quiet
// surfaceContainerHighest track; indeterminate, a primary run moves along.
ProgressBar {
    id: control
    property color trackColor: Theme.colors.surfaceContainerHighest
    property color doneColor: Theme.colors.primary

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 4
        radius: height / 2
        color: control.trackColor
    }
    contentItem: Item {
        implicitWidth: 200
        implicitHeight: 4
        clip: control.indeterminate
        Rectangle {
            visible: !control.indeterminate
            width: control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: control.doneColor
        }
        Rectangle {
            id: run
            visible: control.indeterminate
            width: parent.width * 0.3
            height: parent.height
            radius: height / 2
            color: control.doneColor
            NumberAnimation on x {
                running: control.indeterminate && control.visible && !Theme.reduceMotion
                from: -run.width
                to: run.parent ? run.parent.width : 0
                duration: 1200
                loops: Animation.Infinite
            }
        }
    }
}
