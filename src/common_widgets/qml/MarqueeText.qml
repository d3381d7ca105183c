import QtQuick
import Tarlo 1.0

// One line of text that slides sideways when it does not fit. Shows the
// resting line (a VersionKeepingLine) when scrolling is off, more lines are
// allowed, motion is reduced, the width is unbounded or the text fits, and
// whenever the slide stands at its start. Parts: objectName + "Line" (the
// resting line), "Moving" (the sliding copy).
Item {
    id: marquee
    property string text: ""
    property font font
    property color color: Theme.colors.onSurface
    property int textStyle: Text.Normal
    property color styleColor: "transparent"
    // Below 1: cycles without end.
    property int repeatCount: 0
    property bool scrolling: true
    property int maximumLineCount: 1
    property int horizontalAlignment: Text.AlignLeft
    // Hosts that scroll or clip the marquee away report it here.
    property bool onScreen: true
    property bool keepVersion: Theme.keepTitleVersionVisible

    readonly property real textWidth: Math.ceil(metrics.advanceWidth)
    readonly property bool scrolls: scrolling && maximumLineCount === 1 && !Theme.reduceMotion
                                    && width > 0 && textWidth > width
    readonly property real offset: scrolls ? scroller.offset : 0
    readonly property bool rtl: Qt.application.layoutDirection === Qt.RightToLeft // qmllint disable type
                                || LayoutMirroring.enabled

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    clip: scrolls
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TextMetrics { id: metrics; font: marquee.font; text: marquee.text }

    MarqueeScroller {
        id: scroller
        text: marquee.text
        scrollExtent: marquee.scrolls ? marquee.textWidth - marquee.width : 0
        repeatCount: marquee.repeatCount
        onScreen: marquee.scrolls && marquee.onScreen && marquee.visible
    }

    VersionKeepingLine {
        id: line
        objectName: marquee.objectName + "Line"
        visible: marquee.offset === 0
        width: marquee.width
        height: marquee.height
        bounded: marquee.width > 0
        text: marquee.text
        font: marquee.font
        color: marquee.color
        textStyle: marquee.textStyle
        styleColor: marquee.styleColor
        maximumLineCount: marquee.scrolls ? 1 : marquee.maximumLineCount
        horizontalAlignment: marquee.horizontalAlignment
        keepVersion: marquee.keepVersion
        // The marquee itself carries the whole text.
        Accessible.ignored: true
    }
    // The sliding copy, made only while the line is away from its start: a
    // line at rest (most of them, and every one a list just filled) lays its
    // text out once.
    Loader {
        active: marquee.offset !== 0
        sourceComponent: Text {
            objectName: marquee.objectName + "Moving"
            width: marquee.textWidth
            // Start edge aligned, shifted toward the start by the offset.
            x: marquee.rtl ? marquee.width - marquee.textWidth + marquee.offset : -marquee.offset
            text: marquee.text
            font: marquee.font
            color: marquee.color
            style: marquee.textStyle
            styleColor: marquee.styleColor
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            // Its own layer: a sliding title does not repaint the list around it.
            layer.enabled: true
            Accessible.ignored: true
        }
    }
}
