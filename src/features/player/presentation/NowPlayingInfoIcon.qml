import QtQuick
import Tarlo 1.0

// The small icon of an information cell, by the cell's icon name.
ShellIcon {
    size: 14
    opacity: 0.72
    color: Theme.colors.onSurface
}
