import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The header's quick actions on the desktop: the "Liked" and "Downloaded"
// filters of the home sections (the second shared with the library).
Row {
    id: row
    property var model: null
    spacing: 4

    ToolButton {
        objectName: "homeLikedFilter"
        readonly property bool on: row.model !== null && row.model.likedOnly
        width: 40; height: 40
        text: on ? "\u2665" : "\u2661"
        checkable: false
        palette.buttonText: on ? Theme.colors.primary : Theme.colors.onSurface
        ToolTip.text: "Liked"
        ToolTip.visible: hovered
        Accessible.name: "Liked"
        Accessible.checkable: true
        Accessible.checked: on
        onClicked: row.model.setLikedOnly(!on)
    }
    ToolButton {
        objectName: "homeDownloadedFilter"
        readonly property bool on: row.model !== null && row.model.downloadedOnly
        width: 40; height: 40
        text: on ? "\u2714" : "\u2B07"
        palette.buttonText: on ? Theme.colors.primary : Theme.colors.onSurface
        ToolTip.text: "Downloaded"
        ToolTip.visible: hovered
        Accessible.name: "Downloaded"
        Accessible.checkable: true
        Accessible.checked: on
        onClicked: row.model.setDownloadedOnly(!on)
    }
}
