import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// A dependent option: its content while `shown`, else a box of no height;
// the height change eases out over 180 ms from the top, at once under
// reduced motion.
Item {
    id: reveal
    property bool shown: false
    default property alias content: holder.data
    // 0 hidden, 1 shown; animated between.
    property real fraction: shown ? 1 : 0
    // The content's height once wholly shown.
    readonly property real fullHeight: holder.implicitHeight

    Layout.fillWidth: true
    Layout.preferredHeight: implicitHeight
    clip: fraction < 1
    implicitHeight: Math.ceil(holder.implicitHeight * fraction)
    visible: fraction > 0
    Behavior on fraction {
        enabled: !Theme.reduceMotion
        NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
    }
    // Or the content as a component, made the first time the option shows:
    // for options that most listeners never open.
    property Component lazyContent: null
    property bool contentMade: false
    Column {
        id: holder
        width: reveal.width
        // Children stretch to the row, less their own offset.
        onChildrenChanged: { for (let i = 0; i < children.length; ++i) { const child = children[i]; child.width = Qt.binding(() => holder.width - child.x) } }
        Loader {
            width: holder.width
            active: reveal.lazyContent !== null && (reveal.shown || reveal.contentMade)
            sourceComponent: reveal.lazyContent
            onLoaded: reveal.contentMade = true
        }
    }
}
