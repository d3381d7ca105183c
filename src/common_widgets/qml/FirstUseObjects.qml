import QtQuick

// Objects a page makes on their first use and keeps, one per component: its
// dialogs, which most visits never open, made with the page would hold its
// first frame back.
QtObject {
    id: made
    // The parent item of what is made.
    property Item host: null
    property var entries: []
    function get(component) {
        for (const entry of entries) {
            if (entry.component === component)
                return entry.object
        }
        const object = component.createObject(made.host)
        entries.push({ component: component, object: object })
        return object
    }
}
