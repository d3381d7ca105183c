import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A sideways strip of cards. On the desktop, tonal paging buttons sit at the
// ends while there is more in their direction; a page is 85 % of the width.
Item {
    id: shelf
    property int itemCount: 0
    property real itemWidth: 150
    property real spacing: 12
    property Component delegate: null
    property bool nextButtonTooltip: true
    readonly property bool desktop: ShellScope.adaptiveContext.isDesktop
    property bool canScrollBack: false
    property bool canScrollForward: false
    readonly property ListView list: strip
    property bool metricsScheduled: false

    function scheduleMetrics() {
        if (metricsScheduled)
            return
        metricsScheduled = true
        Qt.callLater(shelf.updateMetrics) // qmllint disable type
    }
    function updateMetrics() {
        metricsScheduled = false
        const max = Math.max(strip.originX, strip.contentWidth - strip.width + strip.originX)
        const ends = ContentShelfGeometry.ends(strip.contentX, strip.originX, max)
        canScrollBack = ends.canScrollBack
        canScrollForward = ends.canScrollForward
    }
    function pageBy(direction) {
        const max = Math.max(0, strip.contentWidth - strip.width)
        const target = ContentShelfGeometry.pageTarget(strip.contentX - strip.originX, strip.width, max, direction)
        pager.stop()
        if (Theme.reduceMotion) {
            strip.contentX = target + strip.originX
        } else {
            pager.to = target + strip.originX
            pager.start()
        }
    }

    ListView {
        id: strip
        objectName: "contentShelfList"
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: shelf.spacing
        model: shelf.itemCount
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        delegate: Loader {
            width: shelf.itemWidth
            height: strip.height
            required property int index
            sourceComponent: shelf.delegate
            onLoaded: if (item && item.hasOwnProperty("index")) item.index = index
        }
        onContentXChanged: shelf.scheduleMetrics()
        onContentWidthChanged: shelf.scheduleMetrics()
        onWidthChanged: shelf.scheduleMetrics()
        Component.onCompleted: shelf.scheduleMetrics()
        NumberAnimation on contentX {
            id: pager
            running: false
            duration: 240
            easing.type: Easing.OutQuad
        }
    }

    TarloTooltip {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: shelf.desktop && shelf.canScrollBack
        message: "Previous Items"
        TarloButton {
            objectName: "contentShelfPreviousButton"
            kind: "tonal"
            width: 48; height: 48
            padding: 0
            iconName: "chevron_left"
            iconSize: 24
            Accessible.name: "Previous Items"
            onClicked: shelf.pageBy(-1)
        }
    }
    TarloTooltip {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        visible: shelf.desktop && shelf.canScrollForward
        message: shelf.nextButtonTooltip ? "Next Items" : ""
        TarloButton {
            objectName: "contentShelfNextButton"
            kind: "tonal"
            width: 48; height: 48
            padding: 0
            iconName: "chevron_right"
            iconSize: 24
            Accessible.name: "Next Items"
            onClicked: shelf.pageBy(1)
        }
    }
}
