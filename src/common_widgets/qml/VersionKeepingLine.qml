import QtQuick
import Tarlo 1.0

// A title line that keeps its version tail ("(Live)", " - 2011 Remaster")
// whole and shortens the part before it. Parts: objectName + "Base" (the
// plain, elided text), "Head" and "Tail" (one line), "Shortened" (more lines).
Item {
    id: line
    property string text: ""
    property font font
    property color color: Theme.colors.onSurface
    // The caption shadow on artwork (a soft drop in this colour); none while transparent.
    property color shadowColor: "transparent"
    property int horizontalAlignment: Text.AlignLeft
    property int maximumLineCount: 1
    property bool keepVersion: Theme.keepTitleVersionVisible
    // False while the host lays it out without a width limit.
    property bool bounded: true
    readonly property int form: layout.form
    readonly property bool rightToLeft: layout.hasDirection ? layout.rightToLeft
                                                            : (Qt.application.layoutDirection === Qt.RightToLeft // qmllint disable type
                                                               || LayoutMirroring.enabled)

    implicitWidth: base.implicitWidth
    implicitHeight: base.implicitHeight
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    VersionKeepingLineModel {
        id: layout
        text: line.text
        font: line.font
        availableWidth: line.bounded && line.width > 0 ? line.width : -1
        maxLines: line.maximumLineCount
        keepVersion: line.keepVersion
    }

    Text {
        id: base
        objectName: line.objectName + "Base"
        visible: layout.form === VersionLines.VersionLineForm.base
        width: line.width
        text: line.text
        font: line.font
        color: line.color
        textFormat: Text.PlainText
        wrapMode: line.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: Math.max(1, line.maximumLineCount)
        elide: Text.ElideRight
        horizontalAlignment: line.horizontalAlignment
        Accessible.ignored: true
        CaptionShadow { color: line.shadowColor }
    }

    Loader {
        active: layout.form === VersionLines.VersionLineForm.split
        width: line.width
        height: line.height
        sourceComponent: Item {
            Text {
                id: tail
                objectName: line.objectName + "Tail"
                text: layout.tail
                font: line.font
                color: line.color
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                x: line.rightToLeft ? line.width - head.width - width : head.width
                Accessible.ignored: true
                CaptionShadow { color: line.shadowColor }
            }
            Text {
                id: head
                objectName: line.objectName + "Head"
                text: layout.head
                font: line.font
                color: line.color
                textFormat: Text.PlainText
                wrapMode: Text.NoWrap
                elide: Text.ElideRight
                width: Math.max(0, Math.min(implicitWidth, line.width - tail.implicitWidth))
                x: line.rightToLeft ? line.width - width : 0
                Accessible.ignored: true
                CaptionShadow { color: line.shadowColor }
            }
        }
    }

    Loader {
        active: layout.form === VersionLines.VersionLineForm.shortened
        width: line.width
        sourceComponent: Text {
            objectName: line.objectName + "Shortened"
            width: line.width
            text: layout.shortenedText
            font: line.font
            color: line.color
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: line.maximumLineCount
            elide: Text.ElideRight
            horizontalAlignment: line.horizontalAlignment
            LayoutMirroring.enabled: layout.hasDirection && layout.rightToLeft
            Accessible.ignored: true
            CaptionShadow { color: line.shadowColor }
        }
    }
}
