import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A divider between groups of menu entries: a hairline centred in whatever
// height the separator is given (the control stretches its content item).
MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Item {
        implicitHeight: 1
        implicitWidth: 180
        Rectangle {
            width: parent.width
            height: 1
            y: Math.round((parent.height - height) / 2)
            color: Theme.colors.outlineVariant
        }
    }
}
