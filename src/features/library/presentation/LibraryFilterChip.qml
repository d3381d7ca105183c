import QtQuick
import Tarlo 1.0

// A filter chip of the library pages ("Downloaded", "Liked"): a leading
// 18 px icon that differs on and off, the selected fill when on, an
// outline when off. Toggling reports the new state; the page keeps it.
TarloFilterChip {
    id: chip
    property string iconOn: ""
    property string iconOff: ""
    signal toggledTo(bool on)

    selected: false
    checkable: false
    iconName: selected ? iconOn : iconOff
    onClicked: toggledTo(!selected)
}
