import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A screen's own transient notice: shown while its controller holds one,
// dismissed by a press. The message text is found as objectName + "Text".
Rectangle {
    id: host
    property AppNoticeController notices: null
    readonly property bool error: notices !== null && notices.level === "error"

    visible: notices !== null && notices.visible
    width: Math.min((parent ? parent.width : 400) - 32, noticeText.implicitWidth + 48)
    height: noticeText.implicitHeight + 24
    radius: 12
    color: error ? Theme.colors.errorContainer : Theme.colors.inverseSurface

    Label {
        id: noticeText
        objectName: host.objectName + "Text"
        anchors.centerIn: parent
        width: Math.min(implicitWidth, host.width - 48)
        text: host.notices !== null ? host.notices.message : ""
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: host.error ? Theme.colors.onErrorContainer : Theme.colors.onInverseSurface
    }
    MouseArea {
        anchors.fill: parent
        onClicked: host.notices.dismiss()
    }
}
