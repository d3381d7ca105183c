import QtQuick
import Tarlo 1.0

// In place of a list that the filter emptied: says so and offers to show
// every row again.
EmptyState {
    id: none
    property string query: ""
    signal showAll()

    // The text of AppLocalizations.noResultsFor.
    title: "No results for \"" + query + "\""
    message: "Try a different search"
    icon: "search_off"
    action: Component {
        TarloButton {
            objectName: "filterClearAction"
            tonal: true
            text: "Show All"
            iconName: "filter_alt_off"
            onClicked: none.showAll()
        }
    }
}
