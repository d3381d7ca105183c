import QtQuick
import Tarlo 1.0

// "Show All": switches off the filters that left a library page empty.
TarloButton {
    objectName: "libraryClearFiltersAction"
    tonal: true
    text: "Show All"
    iconName: "filter_alt_off"
}
