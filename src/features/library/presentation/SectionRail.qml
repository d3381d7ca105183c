import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A strip of section labels at a list's right edge: pressing or dragging
// on it reports the label under the pointer; the page moves its list and
// says which label is selected.
Item {
    id: rail
    property var labels: []
    property string selected: ""
    property string selectedLabelKey: ""
    property real railWidth: 36
    // The label index under a pointer (the view-model's rule).
    property var indexAt: null
    signal select(string label)
    signal dragStarted()
    signal dragEnded()

    width: labels.length > 0 ? railWidth : 0
    visible: labels.length > 0

    function selectAt(dy) {
        if (!indexAt)
            return
        const i = indexAt(dy, height, labels.length)
        if (i >= 0)
            rail.select(labels[i])
    }

    Rectangle {
        objectName: rail.objectName.length > 0 ? rail.objectName + "Background" : ""
        anchors.fill: parent
        // The corner style's radius, as the cards around it.
        radius: Theme.data ? Theme.data.mdRadius : 12
        color: Theme.colors.surfaceContainerHighest
    }
    Column {
        anchors.fill: parent
        Repeater {
            model: rail.labels
            Item {
                required property string modelData
                width: rail.width
                height: rail.labels.length > 0 ? rail.height / rail.labels.length : 0
                Text {
                    objectName: modelData === rail.selected && rail.selectedLabelKey.length > 0 ? rail.selectedLabelKey : ""
                    anchors.centerIn: parent
                    text: modelData
                    textFormat: Text.PlainText
                    // The small label style under the text scale.
                    font: Theme.text.weighted(Theme.text.labelSmall,
                                              modelData === rail.selected ? Font.Bold : Font.Medium)
                    color: modelData === rail.selected ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                }
            }
        }
    }
    MouseArea {
        objectName: rail.objectName.length > 0 ? rail.objectName + "Area" : ""
        anchors.fill: parent
        preventStealing: true
        onPressed: mouse => { rail.dragStarted(); rail.selectAt(mouse.y) }
        onPositionChanged: mouse => { if (pressed) rail.selectAt(mouse.y) }
        onReleased: mouse => { rail.selectAt(mouse.y); rail.dragEnded() }
        onCanceled: rail.dragEnded()
    }
}
