import QtQuick
import Tarlo 1.0

// One body for a value that loads: the loading view, then the data view or
// an error with the screen's retry. `status` is "loading", "error" or "data".
// The data view is built when the data comes; content given inline is built
// at once and shown only with the data (a page whose controls others name).
Item {
    id: body
    property string status: "loading"
    property Component loadingView: null
    property Component dataView: null
    default property alias content: inline.data
    property string errorTitle: ""
    property bool canRetry: false
    signal retry()

    Loader {
        objectName: body.objectName.length > 0 ? body.objectName + "Loading" : ""
        anchors.fill: parent
        active: body.status === "loading"
        sourceComponent: body.loadingView
    }
    Loader {
        objectName: body.objectName.length > 0 ? body.objectName + "Data" : ""
        anchors.fill: parent
        active: body.status === "data"
        sourceComponent: body.dataView
    }
    Item {
        id: inline
        objectName: body.objectName.length > 0 ? body.objectName + "Content" : ""
        anchors.fill: parent
        visible: body.status === "data"
    }
    ErrorState {
        objectName: body.objectName.length > 0 ? body.objectName + "Error" : ""
        anchors.fill: parent
        visible: body.status === "error"
        title: body.errorTitle
        canRetry: body.canRetry
        onRetry: body.retry()
    }
}
