import QtQuick
import Tarlo 1.0

// Glides a list to its top: its header, or the start of its rows, with the
// list's top margin in view. Rows made
// as they scroll into view move the list's start during the glide, so it
// lands where the top is once it ends.
NumberAnimation {
    id: glide
    // qmllint disable type
    readonly property real listTop: target ? (target.headerItem ? target.headerItem.y : target.originY) - target.topMargin : 0
    property: "contentY"
    to: listTop
    duration: 450
    easing.type: Easing.OutCubic
    onFinished: if (target && target.contentY !== listTop) target.contentY = listTop // qmllint disable type
}
