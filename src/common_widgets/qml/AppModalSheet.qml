import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0

// The application's modal bottom sheet. closeWith(value) closes it with a
// value; finished(value) follows every close, undefined when it was
// dismissed. A scroll-controlled sheet may take most of the window's height;
// otherwise it keeps to 9/16 of it. `maximumWidth` and `maximumHeight`
// (0: none) are the optional constraints.
Popup {
    id: sheet
    property bool isScrollControlled: false
    property bool showDragHandle: false
    property real maximumWidth: 0
    property real maximumHeight: 0
    property var result: undefined
    property bool closing: false
    signal finished(var value)

    function closeWith(value) {
        result = value
        closing = true
        close()
    }

    parent: T.Overlay.overlay
    modal: true
    // Escape dismisses it as a press outside does.
    focus: true
    readonly property real areaWidth: parent ? parent.width : 0
    readonly property real areaHeight: parent ? parent.height : 0
    readonly property real heightLimit: {
        const share = isScrollControlled ? areaHeight : areaHeight * 9 / 16
        return maximumHeight > 0 ? Math.min(share, maximumHeight) : share
    }
    width: maximumWidth > 0 ? Math.min(areaWidth, maximumWidth) : areaWidth
    height: Math.min(implicitHeight, heightLimit)
    x: (areaWidth - width) / 2
    y: areaHeight - height
    padding: 0
    topPadding: showDragHandle ? 28 : 12
    bottomPadding: 12
    onAboutToShow: {
        result = undefined
        closing = false
    }
    onClosed: {
        const value = closing ? result : undefined
        result = undefined
        closing = false
        sheet.finished(value)
    }
    background: Rectangle {
        objectName: "appModalSheetBackground"
        color: Theme.colors.sheetBackground
        radius: Theme.data.sheetRadius
        ElevationShadow {
            elevation: 14
            radius: parent.radius
        }
        // Square bottom corners: the sheet rests on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        Rectangle {
            objectName: "appModalSheetDragHandle"
            visible: sheet.showDragHandle
            anchors.horizontalCenter: parent.horizontalCenter
            y: 12
            width: 32
            height: 4
            radius: 2
            color: Theme.colors.onSurfaceVariant
            opacity: 0.4
        }
    }
}
