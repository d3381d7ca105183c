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
    // The caption shadow on artwork; none while transparent.
    property color shadowColor: "transparent"
    // Below 1: cycles without end.
    property int repeatCount: 0
    property bool scrolling: true
    property int maximumLineCount: 1
    property int horizontalAlignment: Text.AlignLeft
    // Hosts that scroll or clip the marquee away report it here.
    property bool onScreen: true
    property bool keepVersion: Theme.keepTitleVersionVisible
    property bool reduceMotion: Theme.reduceMotion

    // Only a line that may slide, one longer than its width, measures its
    // text and has a scroller and a sliding copy: most lines fit or rest,
    // and a list makes many at once.
    readonly property bool mayScroll: scrolling && maximumLineCount === 1 && !reduceMotion
                                      && width > 0 && line.implicitWidth > width
    readonly property real textWidth: slide.item ? slide.item.textWidth : 0 // qmllint disable type
    readonly property bool scrolls: mayScroll && width > 0 && textWidth > width
    readonly property real offset: scrolls && slide.item ? slide.item.offset : 0 // qmllint disable type
    readonly property bool rtl: Qt.application.layoutDirection === Qt.RightToLeft // qmllint disable type
                                || LayoutMirroring.enabled

    implicitWidth: line.implicitWidth
    implicitHeight: line.implicitHeight
    clip: scrolls
    Accessible.role: Accessible.StaticText
    Accessible.name: text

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
        shadowColor: marquee.shadowColor
        maximumLineCount: marquee.scrolls ? 1 : marquee.maximumLineCount
        horizontalAlignment: marquee.horizontalAlignment
        keepVersion: marquee.keepVersion
        // The marquee itself carries the whole text.
        Accessible.ignored: true
    }
    Loader {
        id: slide
        active: marquee.mayScroll
        sourceComponent: Item {
            readonly property real textWidth: Math.ceil(metrics.advanceWidth)
            readonly property real offset: scroller.offset

            TextMetrics { id: metrics; font: marquee.font; text: marquee.text }

            MarqueeScroller {
                id: scroller
                text: marquee.text
                scrollExtent: marquee.scrolls ? marquee.textWidth - marquee.width : 0
                repeatCount: marquee.repeatCount
                onScreen: marquee.scrolls && marquee.onScreen && marquee.visible
            }

            // Beside the sliding copy, outside its layer, which would cut the blur.
            CaptionShadow {
                source: moving
                color: marquee.shadowColor
            }
            Text {
                id: moving
                objectName: marquee.objectName + "Moving"
                visible: marquee.offset !== 0
                width: marquee.textWidth
                // Start edge aligned, shifted toward the start by the offset.
                x: marquee.rtl ? marquee.width - marquee.textWidth + marquee.offset : -marquee.offset
                // Laid out only for a line that slides: rows of lines that fit
                // shape their text once, not twice.
                text: marquee.scrolls ? marquee.text : ""
                font: marquee.font
                color: marquee.color
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                // Its own layer: a sliding title does not repaint the list around it.
                layer.enabled: visible
                Accessible.ignored: true
            }
        }
    }
}
