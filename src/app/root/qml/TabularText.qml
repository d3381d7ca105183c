import QtQuick
import Tarlo 1.0

// Figures that do not move when they change (times, counters). Qt 6.4 has
// no font feature switch, so every text with tabular figures goes through
// here; TabularFigures lays each digit in a cell as wide as the font's
// widest digit and paints the line as one item.
TabularFigures {
    color: Theme.colors.onSurface
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
