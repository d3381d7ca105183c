import QtQuick
import Tarlo 1.0

// Figures that do not move when they change (times, counters). Qt 6.4 has
// no font feature switch, so every text with tabular figures goes through
// here: each digit sits in a cell as wide as the font's widest digit.
Row {
    id: row
    property string text: ""
    property font font
    property color color: Theme.colors.onSurface

    FontMetrics { id: metrics; font: row.font }
    readonly property real digitWidth: Math.max(metrics.advanceWidth("0"), metrics.advanceWidth("1"),
        metrics.advanceWidth("2"), metrics.advanceWidth("3"), metrics.advanceWidth("4"),
        metrics.advanceWidth("5"), metrics.advanceWidth("6"), metrics.advanceWidth("7"),
        metrics.advanceWidth("8"), metrics.advanceWidth("9"))

    Repeater {
        model: row.text.split("")
        Text {
            readonly property bool digit: modelData >= "0" && modelData <= "9"
            width: digit ? row.digitWidth : implicitWidth
            horizontalAlignment: Text.AlignHCenter
            text: modelData
            textFormat: Text.PlainText
            font: row.font
            color: row.color
        }
    }
}
