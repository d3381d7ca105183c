import QtQuick

// Objects a page makes on their first use and keeps, one per name: its
// dialogs, which most visits never open, made with the page would hold its
// first frame back.
QtObject {
    id: made
    // The parent item of what is made.
    property Item host: null
    property var objects: ({})
    function get(name, component) {
        if (!objects[name])
            objects[name] = component.createObject(made.host)
        return objects[name]
    }
}
