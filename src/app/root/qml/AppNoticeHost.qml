import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The current notice of one controller, as a pill at the top of the host's
// area (at the bottom when a bottom offset is given). A new notice (a new
// id, even with the same text) comes in with a short fade and slide. Parts
// are found as objectName + "Text", "Pill", "Action"; the error's dismiss
// button is "appNoticeDismissAction".
Item {
    id: host
    property AppNoticeController notices: null
    property real topOffset: 12
    // Below 0: no bottom placement.
    property real bottomOffset: -1
    readonly property bool atBottom: bottomOffset >= 0
    readonly property bool error: notices !== null && notices.level === "error"
    readonly property int noticeId: notices !== null ? notices.noticeId : 0

    visible: notices !== null && notices.visible

    function iconGlyph() {
        if (host.error)
            return "!"
        return notices !== null && notices.level === "success" ? "\u2713" : "i"
    }

    onNoticeIdChanged: {
        if (noticeId === 0)
            return
        arrival.stop()
        if (Theme.reduceMotion) {
            pill.opacity = 1
            slide.y = 0
        } else {
            arrival.start()
        }
    }

    ParallelAnimation {
        id: arrival
        NumberAnimation { target: pill; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
        NumberAnimation {
            target: slide; property: "y"
            from: (host.atBottom ? 0.18 : -0.18) * pill.height; to: 0
            duration: 180; easing.type: Easing.OutCubic
        }
    }

    Rectangle {
        id: pill
        objectName: host.objectName + "Pill"
        transform: Translate { id: slide }
        anchors.horizontalCenter: parent.horizontalCenter
        y: host.atBottom ? host.height - host.bottomOffset - height : host.topOffset
        width: Math.min(520, host.width - 24, row.implicitWidth + 24)
        height: row.implicitHeight + 16
        radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
        color: Theme.dark ? Theme.colors.surfaceContainerHighest : Theme.colors.surfaceContainerHigh

        Accessible.role: host.error ? Accessible.AlertMessage : Accessible.Button
        Accessible.name: host.notices !== null ? host.notices.message : ""

        TapHandler {
            // An error closes only by its button or a swipe.
            onTapped: if (!host.error) host.notices.dismiss()
        }
        DragHandler {
            id: swipe
            target: null
            xAxis.enabled: false
            onActiveChanged: if (!active && translation.y < -24) host.notices.dismiss()
        }

        Row {
            id: row
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Rectangle {
                objectName: host.objectName + "Icon"
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 30
                radius: 15
                color: host.error ? Theme.colors.errorContainer
                     : host.notices !== null && host.notices.level === "success"
                       ? Qt.tint(pill.color, Qt.alpha(Theme.colors.success, 0.2)) : Theme.colors.controlFill
                Accessible.ignored: true
                Text {
                    anchors.centerIn: parent
                    text: host.iconGlyph()
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.bold: true
                    color: host.error ? Theme.colors.onErrorContainer
                         : host.notices !== null && host.notices.level === "success"
                           ? Theme.colors.success : Theme.colors.onControlFill
                }
            }
            Text {
                objectName: host.objectName + "Text"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, Math.min(520, host.width - 24) - 24 - 42
                                - (action.visible ? action.width + 12 : 0) - (dismissButton.visible ? dismissButton.width + 12 : 0))
                text: host.notices !== null ? host.notices.message : ""
                // Notices carry server texts: never rich text.
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: Theme.colors.onSurface
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            }
            TarloButton {
                id: action
                objectName: host.objectName + "Action"
                anchors.verticalCenter: parent.verticalCenter
                visible: host.notices !== null && host.notices.hasAction
                text: host.notices !== null ? host.notices.actionLabel : ""
                tonal: true
                onClicked: host.notices.runAction()
            }
            TarloButton {
                id: dismissButton
                objectName: "appNoticeDismissAction"
                anchors.verticalCenter: parent.verticalCenter
                visible: host.error
                implicitHeight: 36
                text: "Dismiss"
                tonal: true
                onClicked: host.notices.dismiss()
            }
        }
    }
}
