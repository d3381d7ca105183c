import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The current notice of one controller, as a pill at the top of the host's
// area (at the bottom when a bottom offset is given). Each notice has its
// own pill, keyed by its id: a replaced notice slides out while the new one
// slides in, even with the same text. The current pill's parts are found as
// objectName + "Pill", "Text", "Icon", "Action"; the error's dismiss button
// is "appNoticeDismissAction".
Item {
    id: host
    property AppNoticeController notices: null
    property real topOffset: 12
    // Below 0: no bottom placement.
    property real bottomOffset: -1
    readonly property bool atBottom: bottomOffset >= 0
    readonly property int noticeId: notices !== null ? notices.noticeId : 0
    property Item current: null
    property int leaving: 0

    visible: (notices !== null && notices.visible) || leaving > 0

    function sync() {
        if (current !== null && current.noticeId === noticeId) // qmllint disable type
            return
        if (current !== null) {
            const old = current
            current = null
            old.leave()
        }
        if (notices !== null && notices.visible) {
            current = pillComponent.createObject(host, {
                noticeId: noticeId,
                message: notices.message,
                level: notices.level,
                hasAction: notices.hasAction,
                actionLabel: notices.actionLabel
            })
        }
    }
    onNoticeIdChanged: sync()
    onNoticesChanged: sync()
    Component.onCompleted: sync()

    Component {
        id: pillComponent
        Rectangle {
            id: pill
            property int noticeId: 0
            property string message: ""
            property int level: AppNotices.AppNoticeLevel.info
            property bool hasAction: false
            property string actionLabel: ""
            property bool leaving: false
            readonly property bool error: level === AppNotices.AppNoticeLevel.error
            readonly property bool success: level === AppNotices.AppNoticeLevel.success
            readonly property real slideFrom: (host.atBottom ? 0.18 : -0.18) * height
            readonly property string key: leaving ? "" : host.objectName

            function leave() {
                leaving = true
                host.leaving += 1
                arrival.stop()
                if (Theme.reduceMotion)
                    gone()
                else
                    departure.start()
            }
            function gone() {
                host.leaving -= 1
                pill.visible = false
                pill.destroy()
            }

            objectName: key.length > 0 ? key + "Pill" : ""
            transform: Translate { id: slide }
            anchors.horizontalCenter: parent.horizontalCenter
            y: host.atBottom ? host.height - host.bottomOffset - height : host.topOffset
            width: Math.min(520, host.width - 24, row.implicitWidth + 24)
            height: row.implicitHeight + 16
            radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
            color: Theme.dark ? Theme.colors.surfaceContainerHighest : Theme.colors.surfaceContainerHigh
            enabled: !leaving

            ElevationShadow {
                objectName: pill.key.length > 0 ? pill.key + "Shadow" : ""
                elevation: 3
                radius: pill.radius
            }

            // One live region: an error is announced as an alert, any other
            // notice as a button that dismisses it.
            Accessible.role: error ? Accessible.AlertMessage : Accessible.Button
            Accessible.name: message
            Accessible.onPressAction: if (!pill.error) host.notices.dismiss()

            Component.onCompleted: if (!Theme.reduceMotion) arrival.start()

            ParallelAnimation {
                id: arrival
                NumberAnimation { target: pill; property: "opacity"; from: 0; to: 1; duration: 180; easing.type: Easing.OutCubic }
                NumberAnimation { target: slide; property: "y"; from: pill.slideFrom; to: 0; duration: 180; easing.type: Easing.OutCubic }
            }
            ParallelAnimation {
                id: departure
                NumberAnimation { target: pill; property: "opacity"; to: 0; duration: 180; easing.type: Easing.InCubic }
                NumberAnimation { target: slide; property: "y"; to: pill.slideFrom; duration: 180; easing.type: Easing.InCubic }
                onFinished: pill.gone()
            }

            TapHandler {
                // An error closes only by its button or a swipe.
                onTapped: if (!pill.error) host.notices.dismiss()
            }
            DragHandler {
                target: null
                xAxis.enabled: false
                onActiveChanged: if (!active && translation.y < -24) host.notices.dismiss()
            }

            Row {
                id: row
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12

                NoticeIconDisc {
                    objectName: pill.key.length > 0 ? pill.key + "Icon" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    diameter: 30
                    iconSize: 18
                    icon: pill.error ? "error_outline" : pill.success ? "check" : "info_outline"
                    discColor: pill.error ? Theme.colors.errorContainer
                             : pill.success ? Qt.tint(pill.color, Qt.alpha(Theme.colors.success, 0.2)) : Theme.colors.controlFill
                    iconColor: pill.error ? Theme.colors.onErrorContainer
                             : pill.success ? Theme.colors.success : Theme.colors.onControlFill
                }
                Text {
                    objectName: pill.key.length > 0 ? pill.key + "Text" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, Math.min(520, host.width - 24) - 24 - 42
                                    - (action.visible ? action.width + 12 : 0)
                                    - (dismissButton.visible ? dismissButton.width + 12 : 0))
                    text: pill.message
                    // Notices carry server texts: never rich text.
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: Theme.colors.onSurface
                    font: Theme.text.bodyMedium
                }
                TarloButton {
                    id: action
                    objectName: pill.key.length > 0 ? pill.key + "Action" : ""
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pill.hasAction
                    text: pill.actionLabel
                    kind: "text"
                    onClicked: host.notices.runAction()
                }
                TarloButton {
                    id: dismissButton
                    objectName: pill.leaving ? "" : "appNoticeDismissAction"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: pill.error
                    implicitHeight: 36
                    text: "Dismiss"
                    kind: "text"
                    onClicked: host.notices.dismiss()
                }
            }
        }
    }
}
