import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A divider between groups of menu entries.
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        implicitWidth: 180
        color: Theme.colors.outlineVariant
    }
}
